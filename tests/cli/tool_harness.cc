// SPDX-License-Identifier: Apache-2.0
// The harness's workings: a command line run through a shell or on a
// pseudo-terminal, the sample directory, and the checks of one case.
#include "tool_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "corvane.h"

namespace corvane::tool_test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as an empty file, so Run learns
// from lstat whether a file exists.
std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // Closing flushes the buffer, so the check below also catches a write that fails only at that
  // point.
  out.close();
  EXPECT_TRUE(out) << "cannot write " << path;
}

struct Outcome {
  // Stays -1 when no process could be started; exit_code_of gives no negative value for a process
  // that ended.
  int exit_code = -1;
  std::string out;
  std::string err;
};

int exit_code_of(int status) {
  // A death by signal is reported the way a shell does it: SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Called only in a forked child. It must not return, or the child would go on running the test
// program beside its parent.
[[noreturn]] void exec_shell(const fs::path &dir, const std::string &command) {
  if (chdir(dir.c_str()) == 0) {
    // Commands name the tool as $C, which the shell expands from this variable.
    setenv("C", CORVANE_TOOL, 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
  }
  // Unlike exit, _exit runs no atexit handlers and flushes no stdio buffers copied from the
  // parent, whose output could otherwise appear twice.
  _exit(127);
}

// Runs `command` without a terminal: stdin is /dev/null, and a new session
// leaves the tool no terminal to prompt on.
Outcome run_shell(const fs::path &dir, const std::string &command) {
  int out[2];
  int err[2];
  // The pipe ends close on exec, but the copies dup2 makes do not inherit the flag, so the shell
  // keeps just descriptors 0, 1 and 2.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    exec_shell(dir, command);
  }
  // While the parent holds a write end, its own reads would never see end of file.
  close(out[1]);
  close(err[1]);
  Outcome run;
  // Both pipes are watched together: draining one to its end first could block a tool that has
  // filled the other.
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string *sinks[2] = {&run.out, &run.err};
  int open_streams = 2;
  // The 30 seconds limit each wait for output, not the whole run.
  while (open_streams > 0 && poll(fds, 2, 30000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips a negative descriptor and sets its revents to 0, so a finished stream is left
        // out of later rounds.
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = exit_code_of(status);
  return run;
}

// Reads the terminal until `seen` ends with `wanted` shown at or after
// `from` (or, for an empty `wanted`, until the other side has closed it), so
// that a prompt shown twice is answered twice. False on a timeout.
bool read_terminal(int master, std::string &seen, const std::string &wanted,
                   size_t from = 0) {
  for (;;) {
    if (!wanted.empty() && seen.size() >= from + wanted.size() &&
        seen.compare(seen.size() - wanted.size(), wanted.size(), wanted) == 0) {
      return true;
    }
    struct pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 30000) <= 0) {
      return false;
    }
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) {  // EIO once the last process has closed the terminal
      return wanted.empty();
    }
    seen.append(buf, static_cast<size_t>(n));
  }
}

// Runs `command` on a new pseudo-terminal, answering `dialogue`; `out` is
// what the terminal showed, with its CR LF line ends made LF.
Outcome run_terminal(const fs::path &dir, const std::string &command,
                     const std::vector<Step> &dialogue) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return {};
  }
  if (pid == 0) {
    exec_shell(dir, command);
  }
  Outcome run;
  std::string seen;
  for (const Step &step : dialogue) {
    if (!read_terminal(master, seen, step.prompt, seen.size())) {
      ADD_FAILURE() << "no prompt '" << step.prompt
                    << "'; the terminal showed:\n"
                    << seen;
      break;
    }
    struct termios settings;
    EXPECT_EQ(tcgetattr(master, &settings), 0);
    EXPECT_EQ(settings.c_lflag & ECHO, 0u)
        << "echo is on at '" << step.prompt << "'";
    const ssize_t n = write(master, step.reply.data(), step.reply.size());
    EXPECT_EQ(n, static_cast<ssize_t>(step.reply.size()));
  }
  EXPECT_TRUE(read_terminal(master, seen, ""));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = exit_code_of(status);
  for (char c : seen) {
    if (c != '\r') {
      run.out += c;
    }
  }
  for (const Step &step : dialogue) {
    const std::string typed = step.reply.substr(0, step.reply.find('\n'));
    EXPECT_EQ(run.out.find(typed), std::string::npos)
        << "the typed passphrase was shown: " << typed;
  }
  return run;
}

void check(const Expect &expect, const std::string &actual, const fs::path &dir,
           const std::string &what) {
  switch (expect.kind) {
    case Expect::kAny:
      break;
    case Expect::kExact:
      EXPECT_EQ(actual, expect.text) << what;
      break;
    case Expect::kSameAs:
      // Compared outside EXPECT_EQ so that a mismatch does not print whole, possibly binary,
      // contents.
      EXPECT_TRUE(actual == read_file(dir / expect.text))
          << what << " differs from " << expect.text;
      break;
    case Expect::kMatches:
      // regex_match must cover the whole text, so a pattern has to allow for the final newline
      // too.
      EXPECT_TRUE(std::regex_match(actual, std::regex(expect.text)))
          << what << " does not match /" << expect.text << "/:\n"
          << actual;
      break;
    case Expect::kAbsent:
      // Run handles missing files itself, so a file that gets here with kAbsent exists.
      ADD_FAILURE() << what << " exists";
      break;
  }
}

// The sample files every case starts from.
void make_samples(const fs::path &dir) {
  write_file(dir / "msg.txt", kMessage);
  std::string binary;
  for (int round = 0; round < 3; ++round) {
    // The counter is an int because an unsigned char would wrap to 0 and never reach 256. The
    // three rounds give 768 bytes, NUL, CR and LF among them.
    for (int b = 0; b < 256; ++b) {
      binary += static_cast<char>(b);
    }
  }
  write_file(dir / "msg.bin", binary);
  write_file(dir / "pass.txt", std::string(kPassphrase) + "\n");
  write_file(dir / "pass-crlf.txt",
             std::string(kPassphrase) + "\r\nnot this line\n");
  write_file(dir / "wrong.txt", "not the passphrase\n");
  write_file(dir / "empty-pass.txt", "\n");
  const Outcome made = run_shell(
      dir,
      "$C seal --from alice@example.org --to bob@example.org "
      "--subject 'quarterly report' --expires 24 --user-flag "
      "--passphrase-file pass.txt -o sealed.crv msg.txt && "
      "$C seal --from a@example.org --to b@example.org --no-passphrase "
      "-o nopass.crv msg.txt 2>/dev/null");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // The armored samples: a case that needs them fails by itself when they
  // cannot be made.
  run_shell(dir,
            "$C armor -o sealed.asc sealed.crv && "
            "{ printf 'From: alice\\n\\nHello Bob,\\n\\n'; cat sealed.asc; "
            "printf '\\n-- \\nAlice\\n'; } > mail.txt");

  const std::string sealed = read_file(dir / "sealed.crv");
  // Header and message length account for the whole file, so the last byte, changed or cut off
  // below, lies past the header.
  ASSERT_EQ(sealed.size(), CORVANE_HEADER_SIZE + std::strlen(kMessage));
  // Expired at 1970-01-01T00:16:40Z: the expiry is checked before the tag.
  std::string expired = sealed;
  const uint64_t long_ago = 1000;
  std::memcpy(&expired[offsetof(corvane_envelope_header, expires_at)],
              &long_ago, sizeof long_ago);
  write_file(dir / "expired.crv", expired);
  std::string altered = sealed;
  // Flips one bit, so the byte is certain to differ while the length stays the same.
  altered.back() ^= 1;
  write_file(dir / "altered.crv", altered);
  write_file(dir / "truncated.crv", sealed.substr(0, sealed.size() - 1));
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup, so it stays outside the unnamed namespace.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// GoogleTest accepts only unique, non-empty names made of letters, digits and underscores.
std::string case_name(const testing::TestParamInfo<Case> &info) {
  return std::string(info.param.name);
}

void CliTest::SetUp() {
  // A writable array, since mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/corvane-cli-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // Set before the samples are made, so TearDown removes the directory even if making them fails.
  dir_ = tmpl;
  make_samples(dir_);
}

void CliTest::TearDown() { fs::remove_all(dir_); }

TEST_P(CliTest, Run) {
  const Case &c = GetParam();
  const Outcome run = c.terminal ? run_terminal(dir_, c.command, c.dialogue)
                                 : run_shell(dir_, c.command);
  EXPECT_EQ(run.exit_code, c.exit_code)
      << "stderr: " << run.err << "stdout: " << run.out;
  check(c.out, run.out, dir_, "standard output");
  if (!c.terminal) {
    check(c.err, run.err, dir_, "standard error");
  }
  for (const FileCheck &f : c.files) {
    const fs::path path = dir_ / f.path;
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as present.
    if (lstat(path.c_str(), &st) != 0) {
      // Only kAbsent accepts a missing file; kAny still requires one, whatever it contains.
      EXPECT_EQ(f.content.kind, Expect::kAbsent) << f.path << " is missing";
      continue;
    }
    check(f.content, read_file(path), dir_, f.path);
    // A negative mode means the permissions are not checked. The mask drops the file type, so a
    // regular file's 0100600 compares as 0600.
    if (f.mode >= 0) {
      EXPECT_EQ(st.st_mode & 0777, static_cast<unsigned>(f.mode)) << f.path;
    }
  }
  // The tool's temporary files, and the library's.
  for (const auto &entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.find(".crvn-") == std::string::npos)
        << "temporary file left behind: " << entry.path();
  }
}

}  // namespace corvane::tool_test
