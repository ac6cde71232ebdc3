// SPDX-License-Identifier: Apache-2.0
// corvane_seal_file and corvane_open_file: byte-exact round trips, standard
// output, the order of the checks, and write failures that are never taken
// for success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/envelope_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::read_file;

constexpr const char *kPass = "correct horse battery staple";

void write_file(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

struct Captured {
  corvane_status status;
  std::string text;
};

// Runs `call` with standard output sent to `fd`. Nothing in here may print:
// a failed expectation would land in the redirected stream.
template <class Call>
corvane_status with_stdout_on(int fd, Call call) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  const corvane_status status = call();
  // Drop whatever a failed flush left buffered, so it cannot reach the real
  // standard output later.
  __fpurge(stdout);
  std::clearerr(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return status;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/corvane-files-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string &name) const {
    return (dir_ / name).string();
  }

  static corvane_status seal(const char *sender, const char *input,
                             const char *output) {
    return corvane_seal_file(sender, "bob@example.org", "from a file", input,
                             kPass, 1, 0, output);
  }

  // Writes `message` to a file and seals it into `name`; returns its path.
  std::string sealed(const Bytes &message, const std::string &name) {
    const std::string input = path(name + ".in");
    write_file(input, message);
    EXPECT_EQ(seal("alice@example.org", input.c_str(), path(name).c_str()),
              CORVANE_OK);
    return path(name);
  }

  Captured open_to_stdout(const std::string &envelope, const char *output) {
    const std::string captured = path("stdout");
    const int fd = open(captured.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const corvane_status status = with_stdout_on(fd, [&] {
      return corvane_open_file(envelope.c_str(), kPass, output, nullptr);
    });
    close(fd);
    const Bytes text = read_file(captured);
    return {status, std::string(text.begin(), text.end())};
  }

  fs::path dir_;
};

TEST_F(FilesTest, SealThenOpenGivesTheFileBackByteForByte) {
  for (size_t len : {0, 1, 759, 760, 4095, 4097, 70000}) {
    const Bytes message = test::pattern(len);
    const std::string envelope = sealed(message, "envelope");
    EXPECT_EQ(fs::file_size(envelope), CORVANE_HEADER_SIZE + len) << len;

    corvane_envelope_header header;
    const std::string output = path("opened");
    ASSERT_EQ(
        corvane_open_file(envelope.c_str(), kPass, output.c_str(), &header),
        CORVANE_OK)
        << len;
    EXPECT_EQ(read_file(output), message) << len;
    EXPECT_STREQ(header.sender, "alice@example.org");
    EXPECT_EQ(header.ciphertext_len, len);
  }
}

TEST_F(FilesTest, StandardOutputGetsTheMessageAndOneLineFeed) {
  const std::string kMessages[] = {"", "x", "two\nlines\n",
                                   std::string(10000, 'q')};
  for (const std::string &message : kMessages) {
    const std::string envelope = sealed(test::bytes_of(message), "envelope");
    for (const char *output : {static_cast<const char *>(nullptr), ""}) {
      const Captured got = open_to_stdout(envelope, output);
      EXPECT_EQ(got.status, CORVANE_OK) << message.size();
      EXPECT_EQ(got.text, message + "\n") << message.size();
    }
  }
}

TEST_F(FilesTest, SealChecksInputThenMessageThenOutput) {
  write_file(path("message"), test::bytes_of("m"));
  fs::create_directory(path("dir"));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  struct Case {
    const char *what;
    const char *sender;
    const char *input;  // a name in the test folder; null passes null
    const char *output;
    corvane_status expected;
  };
  const char *kAlice = "alice@example.org";
  const Case kCases[] = {
      {"missing input", kAlice, "missing", "out", CORVANE_ERR_IO},
      {"null input", kAlice, nullptr, "out", CORVANE_ERR_IO},
      {"directory input", kAlice, "dir", "out", CORVANE_ERR_IO},
      // Refused at once, without waiting for a writer.
      {"named pipe input", kAlice, "fifo", "out", CORVANE_ERR_IO},
      {"missing input beats null sender", nullptr, "missing", "out",
       CORVANE_ERR_IO},
      {"null sender", nullptr, "message", "out", CORVANE_ERR_INVALID},
      {"null sender beats bad output", nullptr, "message", "none/out",
       CORVANE_ERR_INVALID},
      {"output folder missing", kAlice, "message", "none/out", CORVANE_ERR_IO},
      {"null output", kAlice, "message", nullptr, CORVANE_ERR_IO},
  };
  for (const Case &c : kCases) {
    const std::string input = c.input ? path(c.input) : "";
    const std::string output = c.output ? path(c.output) : "";
    EXPECT_EQ(seal(c.sender, c.input ? input.c_str() : nullptr,
                   c.output ? output.c_str() : nullptr),
              c.expected)
        << c.what;
    EXPECT_FALSE(fs::exists(path("out"))) << c.what;
  }
}

TEST_F(FilesTest, OpenChecksInputThenEnvelopeThenOutput) {
  sealed(test::bytes_of("m"), "envelope");
  write_file(path("short"), Bytes(CORVANE_HEADER_SIZE - 1, 'C'));
  write_file(path("empty"), {});
  // Armored text is not an envelope file, however long it is.
  std::string armored = "-----BEGIN CORVANE ENVELOPE-----\n\n";
  armored.resize(2000, 'A');
  armored += "\n-----END CORVANE ENVELOPE-----\n";
  write_file(path("armored"), test::bytes_of(armored));
  fs::create_directory(path("dir"));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  struct Case {
    const char *what;
    const char *input;  // a name in the test folder; null passes null
    const char *passphrase;
    const char *output;
    corvane_status expected;
  };
  const Case kCases[] = {
      {"missing input", "missing", kPass, "out", CORVANE_ERR_IO},
      {"null input", nullptr, kPass, "out", CORVANE_ERR_IO},
      {"directory input", "dir", kPass, "out", CORVANE_ERR_IO},
      {"named pipe input", "fifo", kPass, "out", CORVANE_ERR_IO},
      {"759 bytes", "short", kPass, "out", CORVANE_ERR_INVALID},
      {"empty file", "empty", kPass, "out", CORVANE_ERR_INVALID},
      {"armored text", "armored", kPass, "out", CORVANE_ERR_INVALID},
      {"wrong passphrase", "envelope", "wrong", "out", CORVANE_ERR_CRYPTO},
      {"wrong passphrase beats bad output", "envelope", "wrong", "none/out",
       CORVANE_ERR_CRYPTO},
      {"output folder missing", "envelope", kPass, "none/out", CORVANE_ERR_IO},
  };
  for (const Case &c : kCases) {
    const std::string input = c.input ? path(c.input) : "";
    EXPECT_EQ(corvane_open_file(c.input ? input.c_str() : nullptr, c.passphrase,
                                path(c.output).c_str(), nullptr),
              c.expected)
        << c.what;
    EXPECT_FALSE(fs::exists(path("out"))) << c.what;
  }
}

// A small message fails only at the flush, a large one already at the write.
constexpr size_t kWriteSizes[] = {1, 100000};

TEST_F(FilesTest, FullDeviceIsAnErrorAndStaysInPlace) {
  const std::string link = path("full");
  ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
  for (size_t len : kWriteSizes) {
    const std::string envelope = sealed(test::pattern(len), "envelope");
    EXPECT_EQ(seal("alice@example.org", envelope.c_str(), link.c_str()),
              CORVANE_ERR_IO)
        << len;
    EXPECT_EQ(corvane_open_file(envelope.c_str(), kPass, link.c_str(), nullptr),
              CORVANE_ERR_IO)
        << len;
  }
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(FilesTest, FullStandardOutputIsAnError) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  for (size_t len : kWriteSizes) {
    const std::string envelope = sealed(test::pattern(len), "envelope");
    EXPECT_EQ(with_stdout_on(full,
                             [&] {
                               return corvane_open_file(envelope.c_str(), kPass,
                                                        nullptr, nullptr);
                             }),
              CORVANE_ERR_IO)
        << len;
  }
  close(full);
}

TEST_F(FilesTest, FileSizeLimitIsAnErrorAndLeavesNoPartialFile) {
  const Bytes message = test::pattern(65536);
  write_file(path("message"), message);
  const std::string envelope = sealed(message, "envelope");
  const std::string sealed_out = path("sealed");
  const std::string opened_out = path("opened");
  // An existing output is truncated, then removed too.
  write_file(opened_out, test::bytes_of("older content"));
  // Only the link is named: neither it nor its target is removed.
  const std::string link = path("link");
  write_file(path("target"), {});
  ASSERT_EQ(symlink(path("target").c_str(), link.c_str()), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Past the limit a write fails with EFBIG instead of killing the child.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool seal_failed = seal("alice@example.org", path("message").c_str(),
                                  sealed_out.c_str()) == CORVANE_ERR_IO;
    const bool open_failed =
        corvane_open_file(envelope.c_str(), kPass, opened_out.c_str(),
                          nullptr) == CORVANE_ERR_IO;
    const bool linked_failed =
        corvane_open_file(envelope.c_str(), kPass, link.c_str(), nullptr) ==
        CORVANE_ERR_IO;
    _exit((seal_failed ? 0 : 1) | (open_failed ? 0 : 2) |
          (linked_failed ? 0 : 4));
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
  EXPECT_EQ(WEXITSTATUS(wstatus) & 1, 0) << "sealing past the limit";
  EXPECT_EQ(WEXITSTATUS(wstatus) & 2, 0) << "opening past the limit";
  EXPECT_EQ(WEXITSTATUS(wstatus) & 4, 0) << "opening through a link";
  EXPECT_FALSE(fs::exists(sealed_out));
  EXPECT_FALSE(fs::exists(opened_out));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_regular_file(path("target")));
}

}  // namespace
}  // namespace corvane
