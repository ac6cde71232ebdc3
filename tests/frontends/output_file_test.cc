// SPDX-License-Identifier: Apache-2.0
// The output component and the engine's open where the output's directory
// takes no unnamed files: nothing unverified under a name, whatever the
// input does meanwhile; descriptor names decided by the kernel; the signal
// watch over every naming step.
#include "frontends/output_file.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/envelope_record.h"
#include "frontends/envelope_io.h"
#include "planted_calls.h"
#include "support/envelope_fixture.h"
#include "support/under_valgrind.h"

// Faults planted in the calls the output makes: the library's objects are
// linked into this executable, so its calls reach these definitions first.
namespace {
int g_input_fd = -1;          // the envelope's descriptor, read by the open
uint64_t g_input_read = 0;    // bytes read from it
uint64_t g_tamper_after = 0;  // then one of its bytes changes; 0: never
off_t g_tamper_at = 0;
uint64_t g_read_at_naming = UINT64_MAX;  // g_input_read at the named file
int g_dir_fsync_errno = 0;    // a directory's fsync fails with it; 0: never
bool g_flip_preads = false;   // every pread gives its first byte flipped
bool g_no_renameat2 = false;  // renameat2 fails EINVAL, as on a file system
                              // without RENAME_NOREPLACE
// The step after whose system call a signal comes: "create" (the named
// temporary file) or "link" (the unnamed one's temporary name).
const char *g_signal_after = nullptr;

}  // namespace

using corvane::test::g_refuse_tmpfile;
using corvane::test::next_definition;

extern "C" int renameat2(int from_dir, const char *from, int to_dir,
                         const char *to, unsigned flags) {
  static const auto real =
      next_definition<int (*)(int, const char *, int, const char *, unsigned)>(
          "renameat2");
  if (g_no_renameat2) {
    errno = EINVAL;
    return -1;
  }
  return real(from_dir, from, to_dir, to, flags);
}

// The spool's storage changed under it, as a FUSE or network $TMPDIR can.
extern "C" ssize_t pread(int fd, void *buf, size_t n, off_t offset) {
  static const auto real =
      next_definition<ssize_t (*)(int, void *, size_t, off_t)>("pread");
  const ssize_t got = real(fd, buf, n, offset);
  if (g_flip_preads && got > 0) {
    static_cast<uint8_t *>(buf)[0] ^= 0x01;
  }
  return got;
}

extern "C" ssize_t read(int fd, void *buf, size_t n) {
  static const auto real =
      next_definition<ssize_t (*)(int, void *, size_t)>("read");
  const ssize_t got = real(fd, buf, n);
  if (fd == g_input_fd && got > 0) {
    g_input_read += static_cast<uint64_t>(got);
    if (g_tamper_after != 0 && g_input_read >= g_tamper_after) {
      // Another process changes the input between the passes.
      g_tamper_after = 0;
      uint8_t byte = 0;
      if (pread(fd, &byte, 1, g_tamper_at) == 1) {
        byte ^= 0x01;
        EXPECT_EQ(pwrite(fd, &byte, 1, g_tamper_at), 1);
      }
    }
  }
  return got;
}

int corvane::test::planted_openat(OpenatFn real, int dir_fd, const char *path,
                                  int flags, mode_t mode) {
  if ((flags & O_EXCL) != 0 && g_read_at_naming == UINT64_MAX) {
    g_read_at_naming = g_input_read;
  }
  const int fd = real(dir_fd, path, flags, mode);
  if ((flags & O_EXCL) != 0 && g_signal_after != nullptr &&
      std::strcmp(g_signal_after, "create") == 0) {
    raise(SIGUSR1);
  }
  return fd;
}

extern "C" int linkat(int from_dir, const char *from, int to_dir,
                      const char *to, int flags) {
  static const auto real =
      next_definition<int (*)(int, const char *, int, const char *, int)>(
          "linkat");
  const int linked = real(from_dir, from, to_dir, to, flags);
  if (linked == 0 && g_signal_after != nullptr &&
      std::strcmp(g_signal_after, "link") == 0) {
    raise(SIGUSR1);
  }
  return linked;
}

extern "C" int fsync(int fd) {
  static const auto real = next_definition<int (*)(int)>("fsync");
  struct stat st;
  if (g_dir_fsync_errno != 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = g_dir_fsync_errno;
    return -1;
  }
  return real(fd);
}

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/corvane-output-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    g_refuse_tmpfile = false;
    g_input_fd = -1;
    g_input_read = 0;
    g_tamper_after = 0;
    g_read_at_naming = UINT64_MAX;
    g_dir_fsync_errno = 0;
    g_signal_after = nullptr;
  }
  void TearDown() override {
    g_refuse_tmpfile = false;
    g_dir_fsync_errno = 0;
    g_signal_after = nullptr;
    g_input_fd = -1;
    g_flip_preads = false;
    g_no_renameat2 = false;
    fs::remove_all(dir_);
  }

  // The names in the test folder that a temporary file leaves behind.
  [[nodiscard]] int temp_names() const {
    int count = 0;
    for (const auto &entry : fs::directory_iterator(dir_)) {
      count += entry.path().filename().string().rfind(".crvn-", 0) == 0;
    }
    return count;
  }

  fs::path dir_;
};

// Writes `bytes` to a new file at `path`.
[[nodiscard]] bool write_file(const std::string &path, const Bytes &bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return false;
  }
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

// A message too large to be held in memory for a named temporary file.
constexpr size_t kLarge = (size_t{64} << 20) + 1;

TEST_F(OutputFileTest,
       NamedOutputGetsOnlyVerifiedPlaintextFromAnUnchangedCopy) {
  struct Case {
    const char *name;
    size_t message_len;
    bool callers_spool;  // else the engine makes one where it needs one
    bool spool_dir_ok;   // else $TMPDIR takes no spool
    corvane_status expected;
  };
  const Case kCases[] = {
      {"small, held in memory", 100000, false, false, CORVANE_OK},
      {"64 MiB exactly, held in memory", kLarge - 1, false, false, CORVANE_OK},
      {"large, through the caller's spool", kLarge, true, true, CORVANE_OK},
      {"large, through a spool of its own", kLarge, false, true, CORVANE_OK},
      {"large, no spool: refused, input read once", kLarge, false, false,
       CORVANE_ERR_IO},
  };
  const Bytes large = test::pattern(kLarge);
  const Bytes large_envelope = test::seal(large);
  const std::string input = (dir_ / "in.crvn").string();
  const std::string output = (dir_ / "out.txt").string();
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes message(large.begin(), large.begin() + c.message_len);
    const Bytes envelope =
        c.message_len == kLarge ? large_envelope : test::seal(message);
    ASSERT_TRUE(write_file(input, envelope));
    const int fd = open(input.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    uint8_t header[kHeaderSize];
    ASSERT_EQ(pread(fd, header, kHeaderSize, 0), ssize_t(kHeaderSize));
    ASSERT_EQ(lseek(fd, kHeaderSize, SEEK_SET), off_t(kHeaderSize));
    const std::string tmpdir = c.spool_dir_ok ? "/tmp" : (dir_ / "none");
    setenv("TMPDIR", tmpdir.c_str(), 1);
    ByteSource source = ByteSource::of_descriptor(fd);
    g_refuse_tmpfile = true;
    g_input_fd = fd;
    g_input_read = 0;
    g_read_at_naming = UINT64_MAX;
    g_tamper_after = c.message_len;
    g_tamper_at = off_t(kHeaderSize + c.message_len / 2);
    Spool spool;
    corvane_status status = CORVANE_ERR_INVALID;
    {
      OutputFile out(OutputMode::kPrivate);
      status = open_to_output(ConstHeaderView(header, kHeaderSize), source,
                              envelope.size() - kHeaderSize, test::kPass, 0,
                              out, {output.c_str(), -1}, nullptr,
                              c.callers_spool ? &spool : nullptr);
      if (status == CORVANE_OK) {
        status = out.publish();
      }
      // No name held anything before the whole input had been read once
      // (the tag verified), and the input was not read twice.
      EXPECT_TRUE(g_read_at_naming == UINT64_MAX ||
                  g_read_at_naming >= c.message_len);
      EXPECT_LE(g_input_read, c.message_len);
    }
    g_refuse_tmpfile = false;
    g_input_fd = -1;
    unsetenv("TMPDIR");
    close(fd);
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(temp_names(), 0);
    if (c.expected == CORVANE_OK) {
      EXPECT_TRUE(test::read_file(output) == message);
    }
    fs::remove(output);
  }
}

// An output written through gets, on the second pass, only pieces that are
// what the first pass verified: a spool whose reads come back changed, or
// a private source that reads back otherwise, gives CORVANE_ERR_IO before
// a byte of the changed piece is written (the pieces before it are the
// verified message).
TEST_F(OutputFileTest, SecondPassWritesNothingTheFirstDidNotVerify) {
  struct Case {
    const char *name;
    bool through_spool;  // else the private source is read again
  };
  const Case kCases[] = {{"spool changed", true},
                         {"private source changed", false}};
  const Bytes message = test::pattern(3 * kChunkSize + 5);
  const Bytes envelope = test::seal(message);
  const std::string input = (dir_ / "in.crvn").string();
  const std::string output = (dir_ / "out.txt").string();
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_file(input, envelope));
    const int fd = open(input.c_str(), O_RDWR | O_CLOEXEC);
    const int out_fd =
        open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_GE(out_fd, 0);
    uint8_t header[kHeaderSize];
    ASSERT_EQ(::pread(fd, header, kHeaderSize, 0), ssize_t(kHeaderSize));
    ASSERT_EQ(lseek(fd, kHeaderSize, SEEK_SET), off_t(kHeaderSize));
    ByteSource source = c.through_spool ? ByteSource::of_descriptor(fd)
                                        : ByteSource::of_private_descriptor(fd);
    // Changed once the first pass has read it all: in the spool's reads, or
    // in the input itself.
    g_flip_preads = c.through_spool;
    g_input_fd = fd;
    g_input_read = 0;
    g_tamper_after = c.through_spool ? 0 : message.size();
    g_tamper_at =
        off_t(kHeaderSize + (c.through_spool ? 0 : 2 * kChunkSize + 7));
    Spool spool;
    corvane_status status = CORVANE_ERR_INVALID;
    {
      OutputFile out(OutputMode::kPrivate);
      status = open_to_output(ConstHeaderView(header, kHeaderSize), source,
                              envelope.size() - kHeaderSize, test::kPass, 0,
                              out, {nullptr, out_fd}, nullptr,
                              c.through_spool ? &spool : nullptr);
      if (status == CORVANE_OK) {
        status = out.publish();
      }
    }
    g_flip_preads = false;
    g_input_fd = -1;
    close(fd);
    close(out_fd);
    EXPECT_EQ(status, CORVANE_ERR_IO);
    EXPECT_EQ(spool.failed() ? spool.error() : 0,
              c.through_spool ? EBADMSG : 0);
    const Bytes written = test::read_file(output);
    EXPECT_LE(written.size(), size_t(g_tamper_at) - kHeaderSize);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), message.begin()))
        << "unverified plaintext written";
    fs::remove(output);
  }
}

// Only the names /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N, as typed, reach the descriptor, and one open for reading
// only is refused; any other way to it is a link that is replaced, or a
// directory of /proc that takes no file. The descriptor is a pipe: a
// regular file there would be replaced anyway.
TEST_F(OutputFileTest, OnlyLiteralDescriptorNamesAreWrittenThrough) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  // A descriptor number of three digits, and the read end next to it.
  const int fd = fcntl(ends[1], F_DUPFD_CLOEXEC, 123);
  const int reader = fcntl(ends[0], F_DUPFD_CLOEXEC, 200);
  ASSERT_GE(fd, 100);
  ASSERT_GE(reader, 100);
  close(ends[0]);
  close(ends[1]);
  const std::string n = std::to_string(fd);
  enum class Outcome { kThrough, kReplaced, kRefused, kReadOnly };
  struct Case {
    const char *name;
    std::string path;    // the output; "x" and "d" are in the test folder
    std::string x_link;  // what x points to; empty: no x
    std::string d_link;  // what d points to; empty: no d
    Outcome expected;
  };
  const std::string x = (dir_ / "x").string();
  const Case kCases[] = {
      {"/dev/fd/N", "/dev/fd/" + n, "", "", Outcome::kThrough},
      {"/proc/self/fd/N", "/proc/self/fd/" + n, "", "", Outcome::kThrough},
      {"/proc/thread-self/fd/N", "/proc/thread-self/fd/" + n, "", "",
       Outcome::kRefused},
      {"//proc/self/fd/N typed", "//proc/self/fd/" + n, "", "",
       Outcome::kRefused},
      {"link to /dev/fd/N", x, "/dev/fd/" + n, "", Outcome::kReplaced},
      {"link to //proc/self/fd/N", x, "//proc/self/fd/" + n, "",
       Outcome::kReplaced},
      {"link to /./proc/self/fd/N", x, "/./proc/self/fd/" + n, "",
       Outcome::kReplaced},
      {"relative link", x, "../../../proc/self/fd/" + n, "",
       Outcome::kReplaced},
      {"link to /dev/fd/../fd/N", x, "/dev/fd/../fd/" + n, "",
       Outcome::kReplaced},
      {"link to /proc/thread-self/fd/N", x, "/proc/thread-self/fd/" + n, "",
       Outcome::kReplaced},
      {"through a directory link", (dir_ / "d" / n).string(), "",
       "/proc/self/fd", Outcome::kRefused},
      {"a read end named", "/dev/fd/" + std::to_string(reader), "", "",
       Outcome::kReadOnly},
  };
  // /dev/stdin is such a name, and refused like the read end when it is
  // open for reading only (not tried here: as root, a fault would replace
  // the machine's /dev/stdin).
  EXPECT_EQ(descriptor_named("/dev/stdin"), STDIN_FILENO);
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    if (!c.x_link.empty()) {
      ASSERT_EQ(symlink(c.x_link.c_str(), x.c_str()), 0);
    }
    if (!c.d_link.empty()) {
      ASSERT_EQ(symlink(c.d_link.c_str(), (dir_ / "d").c_str()), 0);
    }
    static const uint8_t kText[] = "hello";
    OutputFile out(OutputMode::kShared);
    corvane_status status = out.open(c.path.c_str());
    if (status == CORVANE_OK) {
      status = out.append(kText, sizeof kText);
    }
    if (status == CORVANE_OK) {
      status = out.publish();
    }
    char got[16];
    const ssize_t piped = ::read(reader, got, sizeof got);
    EXPECT_EQ(piped,
              c.expected == Outcome::kThrough ? ssize_t(sizeof kText) : -1);
    EXPECT_EQ(status, c.expected == Outcome::kThrough ||
                              c.expected == Outcome::kReplaced
                          ? CORVANE_OK
                          : CORVANE_ERR_IO);
    if (c.expected == Outcome::kReadOnly) {
      EXPECT_EQ(out.failed_step(), OutputStep::kReadOnly);
    }
    struct stat st;
    if (c.expected == Outcome::kReplaced) {
      ASSERT_EQ(lstat(x.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_TRUE(test::read_file(x) == Bytes(kText, kText + sizeof kText));
    }
    fs::remove(x);
    fs::remove(dir_ / "d");
  }
  close(fd);
  close(reader);
}

// A name that ends in a slash, or names a directory, is refused as a
// directory, with the step that found it.
TEST_F(OutputFileTest, ADirectoryIsRefusedAsOne) {
  fs::create_directory(dir_ / "made");
  const struct {
    const char *name;
    OutputStep step;
  } kCases[] = {{"newdir/", OutputStep::kCreate},
                {"made/", OutputStep::kCreate},
                {"made", OutputStep::kOpen}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    OutputFile out(OutputMode::kShared);
    EXPECT_EQ(out.open((dir_ / c.name).c_str()), CORVANE_ERR_IO);
    EXPECT_EQ(out.failed_step(), c.step);
    EXPECT_EQ(out.failed_errno(), EISDIR);
  }
  EXPECT_FALSE(fs::exists(dir_ / "newdir"));
}

// The spool is made in $TMPDIR, or /tmp when that is unset or empty, with
// mode 0600 whatever the umask.
TEST_F(OutputFileTest, SpoolGoesToTmpdirOrTmp) {
  const std::string own = dir_.string();
  const struct {
    const char *tmpdir;  // null: unset
    const char *expected;
  } kCases[] = {{nullptr, "/tmp"}, {"", "/tmp"}, {own.c_str(), own.c_str()}};
  const mode_t saved_umask = umask(0);
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.tmpdir != nullptr ? c.tmpdir : "(unset)");
    if (c.tmpdir != nullptr) {
      setenv("TMPDIR", c.tmpdir, 1);
    } else {
      unsetenv("TMPDIR");
    }
    Spool spool;
    ASSERT_EQ(spool.open(), CORVANE_OK);
    EXPECT_STREQ(spool.dir(), c.expected);
    struct stat st;
    ASSERT_EQ(fstat(spool.fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  umask(saved_umask);
  unsetenv("TMPDIR");
}

// A file system that cannot sync a directory (EINVAL) still takes the
// output; any other failing sync is reported, with the output in place.
// A private output is 0600 whatever the umask takes.
TEST_F(OutputFileTest, PublishSyncsTheDirectoryAndKeepsAPrivateMode) {
  struct Case {
    const char *name;
    bool named;  // a named temporary file, as without O_TMPFILE
    int dir_fsync_errno;
    corvane_status expected;
    OutputStep step;
  };
  const Case kCases[] = {
      {"unnamed", false, 0, CORVANE_OK, OutputStep::kNone},
      {"named", true, 0, CORVANE_OK, OutputStep::kNone},
      {"directory sync EINVAL", false, EINVAL, CORVANE_OK, OutputStep::kNone},
      {"directory sync EIO", false, EIO, CORVANE_ERR_IO,
       OutputStep::kSyncDirectory},
  };
  const std::string path = (dir_ / "out").string();
  const mode_t saved_umask = umask(0277);
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    g_refuse_tmpfile = c.named;
    g_dir_fsync_errno = c.dir_fsync_errno;
    static const uint8_t kText[] = "private";
    OutputFile out(OutputMode::kPrivate);
    corvane_status status = out.open(path.c_str());
    if (status == CORVANE_OK) {
      status = out.append(kText, sizeof kText);
    }
    if (status == CORVANE_OK) {
      status = out.publish();
    }
    g_refuse_tmpfile = false;
    g_dir_fsync_errno = 0;
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(out.failed_step(), c.step);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(test::read_file(path) == Bytes(kText, kText + sizeof kText));
    fs::remove(path);
  }
  umask(saved_umask);
}

// A secret asked to keep what is at its name keeps a file that appears
// there while it is written, with or without O_TMPFILE, and leaves no
// temporary name; with nothing there it is put in place as usual.
TEST_F(OutputFileTest, KeepingTheExistingFileHoldsWhenOneAppearsMeanwhile) {
  struct Case {
    const char *name;
    bool named;    // a named temporary file, as without O_TMPFILE
    bool appears;  // another file is made at the name before publish
    corvane_status expected;
    OutputStep step;
    bool no_renameat2 = false;  // a link in place of RENAME_NOREPLACE
  };
  const Case kCases[] = {
      {"unnamed, nothing there", false, false, CORVANE_OK, OutputStep::kNone},
      {"named, nothing there", true, false, CORVANE_OK, OutputStep::kNone},
      {"unnamed, one appears", false, true, CORVANE_ERR_IO,
       OutputStep::kExists},
      {"named, one appears", true, true, CORVANE_ERR_IO, OutputStep::kExists},
      {"named, no RENAME_NOREPLACE, nothing there", true, false, CORVANE_OK,
       OutputStep::kNone, true},
      {"named, no RENAME_NOREPLACE, one appears", true, true, CORVANE_ERR_IO,
       OutputStep::kExists, true},
  };
  const std::string path = (dir_ / "secret").string();
  static const uint8_t kNew[] = "new secret";
  static const uint8_t kOld[] = "old secret";
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    g_refuse_tmpfile = c.named;
    g_no_renameat2 = c.no_renameat2;
    corvane_status status = CORVANE_OK;
    {
      OutputFile out(OutputMode::kPrivate, nullptr, Existing::kKeep);
      status = out.open(path.c_str());
      if (status == CORVANE_OK) {
        status = out.append(kNew, sizeof kNew);
      }
      if (c.appears) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(kOld), sizeof kOld);
      }
      if (status == CORVANE_OK) {
        status = out.publish();
      }
      EXPECT_EQ(status, c.expected);
      EXPECT_EQ(out.failed_step(), c.step);
    }
    g_refuse_tmpfile = false;
    g_no_renameat2 = false;
    const Bytes kept = test::read_file(path);
    EXPECT_TRUE(c.appears ? kept == Bytes(kOld, kOld + sizeof kOld)
                          : kept == Bytes(kNew, kNew + sizeof kNew));
    EXPECT_EQ(temp_names(), 0);
    fs::remove(path);
  }
}

// The watch as the tool's signal handler uses it: a signal that comes as
// a temporary name is made finds it registered, and removes it.
std::string g_watched_dir;
int g_watched_dir_fd = -1;
char g_watched_name[32];
bool g_signalled = false;
int g_left_at_signal = -1;

void watch_name(int dir_fd, const char *name) {
  g_watched_dir_fd = dir_fd;
  g_watched_name[0] = '\0';
  if (name != nullptr) {
    std::snprintf(g_watched_name, sizeof g_watched_name, "%s", name);
  }
}

extern "C" void on_signal(int) {
  if (g_watched_name[0] != '\0') {
    remove_temp_name(g_watched_dir_fd, g_watched_name);
  }
  // What a signal that ends the process would leave behind.
  g_signalled = true;
  g_left_at_signal = 0;
  for (const auto &entry : fs::directory_iterator(g_watched_dir)) {
    g_left_at_signal +=
        entry.path().filename().string().rfind(".crvn-", 0) == 0;
  }
}

TEST_F(OutputFileTest, ASignalWhileATemporaryFileIsNamedLeavesNoName) {
  struct Case {
    const char *step;
    bool named;  // a named temporary file, as without O_TMPFILE
  };
  const Case kCases[] = {{"create", true}, {"link", false}};
  struct sigaction action {};
  action.sa_handler = on_signal;
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
  g_watched_dir = dir_.string();
  const std::string path = (dir_ / "out").string();
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.step);
    // A taken name makes the unnamed file take a temporary name first.
    {
      std::FILE *f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    }
    g_signalled = false;
    g_left_at_signal = -1;
    g_refuse_tmpfile = c.named;
    g_signal_after = c.step;
    {
      static const uint8_t kText[] = "text";
      OutputFile out(OutputMode::kPrivate, watch_name);
      corvane_status status = out.open(path.c_str());
      if (status == CORVANE_OK) {
        status = out.append(kText, sizeof kText);
      }
      if (status == CORVANE_OK) {
        (void)out.publish();
      }
    }
    g_refuse_tmpfile = false;
    g_signal_after = nullptr;
    EXPECT_TRUE(g_signalled);
    EXPECT_EQ(g_left_at_signal, 0);
    fs::remove(path);
  }
  sigaction(SIGUSR1, &saved, nullptr);
}

// A source whose length shows only at its end (a pipe) of exactly one byte
// more than a message may hold is refused by the sealer, not sealed cut to
// the limit. The source is memory that reads as zeros without taking any;
// the output's directory is missing, so the sealing runs to its end with
// nothing written.
TEST_F(OutputFileTest, AnUnknownLengthSourceOneByteTooLongIsRefused) {
  if (RUNNING_ON_VALGRIND) {
    GTEST_SKIP() << "2 GiB through the cipher is too slow under valgrind";
  }
  const size_t len = size_t{kMaxMessageLen} + 1;
  void *zeros = mmap(nullptr, len, PROT_READ,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  ByteSource source =
      ByteSource::of_memory(static_cast<const uint8_t *>(zeros), len);
  OutputFile out(OutputMode::kShared);
  const std::string path = (dir_ / "missing" / "out").string();
  const corvane_status status = seal_to_output(
      {"alice@example.org", "bob@example.org", "too long", test::kPass, 0, 0},
      source, kLengthUnknown, Encoding::kBinary, out, {path.c_str(), -1},
      nullptr);
  munmap(zeros, len);
  EXPECT_EQ(status, CORVANE_ERR_CRYPTO);
  EXPECT_EQ(source.consumed(), len);
}

}  // namespace
}  // namespace corvane
