// SPDX-License-Identifier: Apache-2.0
// corvane_seal_file and corvane_open_file: byte-exact round trips across
// chunk boundaries, standard output, the order of the checks, and failures
// (of a write, a read, the tag) that publish nothing and keep what was there.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "core/envelope_record.h"
#include "frontends/file_io.h"
#include "planted_calls.h"
#include "support/envelope_fixture.h"
#include "support/under_valgrind.h"

// Faults in the system calls the file functions make, armed by the tests
// around one call: the library's objects are linked into this executable, so
// its calls reach these definitions first.
namespace {
long long g_read_budget = -1;  // bytes reads may still return; -1: no limit
long long g_bytes_read = 0;    // returned while a budget was set
const char *g_failing_step = nullptr;  // "fsync", "fsync dir", "link", "rename"
int g_collisions = 0;  // O_EXCL creations that find their name taken
// The path whose open for writing, by its name or through /proc/self/fd/,
// finds another file renamed over it first.
const char *g_swap_at = nullptr;
const char *g_swap_from = nullptr;  // the file renamed
bool g_count_file_writes = false;   // count writes to regular files
int g_file_writes = 0;
int g_eintr_writes = 0;  // writes still to be interrupted before they run

}  // namespace

using corvane::test::g_no_openat2;
using corvane::test::g_refuse_tmpfile;
using corvane::test::next_definition;

extern "C" ssize_t read(int fd, void *buf, size_t n) {
  static const auto real =
      next_definition<ssize_t (*)(int, void *, size_t)>("read");
  if (g_read_budget < 0) {
    return real(fd, buf, n);
  }
  if (g_read_budget == 0) {
    errno = EIO;
    return -1;
  }
  const ssize_t got =
      real(fd, buf, std::min<size_t>(n, static_cast<size_t>(g_read_budget)));
  if (got > 0) {
    g_read_budget -= got;
    g_bytes_read += got;
  }
  return got;
}

// Notes a write to a regular file; true when the write is to be interrupted
// by a signal (EINTR) instead, as one without SA_RESTART would be.
bool before_write(int fd) {
  struct stat st;
  if (g_count_file_writes && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ++g_file_writes;
  }
  if (g_eintr_writes > 0) {
    --g_eintr_writes;
    errno = EINTR;
    return true;
  }
  return false;
}

extern "C" ssize_t write(int fd, const void *buf, size_t n) {
  static const auto real =
      next_definition<ssize_t (*)(int, const void *, size_t)>("write");
  return before_write(fd) ? -1 : real(fd, buf, n);
}

extern "C" ssize_t pwrite(int fd, const void *buf, size_t n, off_t offset) {
  static const auto real =
      next_definition<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
  return before_write(fd) ? -1 : real(fd, buf, n, offset);
}

extern "C" int open(const char *path, int flags, ...) {
  static const auto real =
      next_definition<int (*)(const char *, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode =
      (flags & (O_CREAT | __O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
  va_end(args);
  if (g_swap_at != nullptr && (flags & O_ACCMODE) == O_WRONLY &&
      (std::strcmp(path, g_swap_at) == 0 ||
       std::strncmp(path, "/proc/self/fd/", 14) == 0)) {
    rename(g_swap_from, g_swap_at);
    g_swap_at = nullptr;
  }
  return real(path, flags, mode);
}

int corvane::test::planted_openat(OpenatFn real, int dir_fd, const char *path,
                                  int flags, mode_t mode) {
  // Another process takes the name first: a file of its own is there.
  if (g_collisions > 0 && (flags & O_EXCL) != 0) {
    --g_collisions;
    const int theirs = real(dir_fd, path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (theirs >= 0) {
      close(theirs);
    }
    errno = EEXIST;
    return -1;
  }
  return real(dir_fd, path, flags, mode);
}

// Fails the named step of putting an output in place, with EIO.
bool failing(const char *step) {
  if (g_failing_step == nullptr || std::strcmp(g_failing_step, step) != 0) {
    return false;
  }
  errno = EIO;
  return true;
}

extern "C" int fsync(int fd) {
  static const auto real = next_definition<int (*)(int)>("fsync");
  struct stat st;
  const bool dir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  return failing(dir ? "fsync dir" : "fsync") ? -1 : real(fd);
}

extern "C" int linkat(int from_dir, const char *from, int to_dir,
                      const char *to, int flags) {
  static const auto real =
      next_definition<int (*)(int, const char *, int, const char *, int)>(
          "linkat");
  return failing("link") ? -1 : real(from_dir, from, to_dir, to, flags);
}

extern "C" int renameat(int from_dir, const char *from, int to_dir,
                        const char *to) {
  static const auto real =
      next_definition<int (*)(int, const char *, int, const char *)>(
          "renameat");
  return failing("rename") ? -1 : real(from_dir, from, to_dir, to);
}

extern "C" int close(int fd) {
  static const auto real = next_definition<int (*)(int)>("close");
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  const bool written_file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                            flags >= 0 && (flags & O_ACCMODE) == O_WRONLY;
  const int result = real(fd);
  return written_file && failing("close") ? -1 : result;
}

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::read_file;

constexpr const char *kPass = "correct horse battery staple";
constexpr const char *kOlder = "older content, kept byte for byte";

void write_file(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  EXPECT_TRUE(out) << "cannot write " << path;
}

// Descriptors open in this process: a refused call must not leave one.
size_t open_descriptors() {
  size_t n = 0;
  for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// The reads of one call may return `budget` bytes in all, then fail.
class ReadBudget {
 public:
  explicit ReadBudget(long long budget) {
    g_bytes_read = 0;
    g_read_budget = budget;
  }
  ~ReadBudget() { g_read_budget = -1; }
};

// Runs the body once with unnamed temporary files, once with named ones.
class TemporaryKind {
 public:
  explicit TemporaryKind(bool named) { g_refuse_tmpfile = named; }
  ~TemporaryKind() { g_refuse_tmpfile = false; }
};
constexpr bool kNamedTemporaries[] = {false, true};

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

  [[nodiscard]] std::string path(const std::string &name) const {
    return (dir_ / name).string();
  }

  // The names in the test folder: a temporary file left behind shows here.
  [[nodiscard]] std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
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
    fs::remove(captured);
    return {status, std::string(text.begin(), text.end())};
  }

  fs::path dir_;
};

// Every length around the chunk the files are streamed in, with unnamed and
// named temporary files; the streamed envelope is the one the in-memory
// functions make and open.
TEST_F(FilesTest, SealThenOpenGivesTheFileBackByteForByte) {
  struct Case {
    size_t len;
    bool named;  // a named temporary file, as without O_TMPFILE
  };
  const Case kCases[] = {
      {0, false},
      {1, false},
      {759, false},
      {760, false},
      {4097, false},
      {kChunkSize - 1, false},
      {kChunkSize, false},
      {kChunkSize + 1, false},
      {3 * kChunkSize + 5, false},
      {0, true},
      {kChunkSize + 1, true},
  };
  for (const auto [len, named] : kCases) {
    SCOPED_TRACE(testing::Message() << len << (named ? " named" : ""));
    const TemporaryKind kind(named);
    const Bytes message = test::pattern(len);
    const std::string envelope = sealed(message, "envelope");
    EXPECT_EQ(fs::file_size(envelope), CORVANE_HEADER_SIZE + len);
    EXPECT_EQ(test::open(read_file(envelope), kPass).message, message);

    corvane_envelope_header header;
    const std::string output = path("opened");
    ASSERT_EQ(
        corvane_open_file(envelope.c_str(), kPass, output.c_str(), &header),
        CORVANE_OK);
    EXPECT_EQ(read_file(output), message);
    EXPECT_STREQ(header.sender, "alice@example.org");
    EXPECT_EQ(header.ciphertext_len, len);
    EXPECT_EQ(entries(),
              (std::set<std::string>{"envelope", "envelope.in", "opened"}));
  }
}

TEST_F(FilesTest, StandardOutputGetsTheMessageAndOneLineFeed) {
  const std::string kMessages[] = {"", "x", "two\nlines\n",
                                   std::string(kChunkSize + 1, 'q')};
  for (const std::string &message : kMessages) {
    const std::string envelope = sealed(test::bytes_of(message), "envelope");
    for (const char *output : {static_cast<const char *>(nullptr), ""}) {
      const Captured got = open_to_stdout(envelope, output);
      EXPECT_EQ(got.status, CORVANE_OK) << message.size();
      EXPECT_EQ(got.text, message + "\n") << message.size();
    }
  }
  // What the application printed before, still in its stdio buffer, comes
  // out first.
  const std::string envelope = sealed(test::bytes_of("late"), "envelope");
  const std::string captured = path("stdout");
  const int fd = open(captured.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  const corvane_status status = with_stdout_on(fd, [&] {
    std::printf("early ");
    return corvane_open_file(envelope.c_str(), kPass, nullptr, nullptr);
  });
  close(fd);
  EXPECT_EQ(status, CORVANE_OK);
  EXPECT_EQ(read_file(captured), test::bytes_of("early late\n"));
}

// A message larger than the 64 MiB opened whole in memory reaches standard
// output through a private spool, or, where no unnamed file can be made,
// whole from memory as before; altered, it reaches it not at all.
TEST_F(FilesTest, LargeMessagesReachStandardOutputOnlyOnceVerified) {
  if (RUNNING_ON_VALGRIND) {
    GTEST_SKIP() << "64 MiB through the cipher is too slow under valgrind";
  }
  const Bytes message = test::pattern((size_t{64} << 20) + 1);
  const std::string envelope = sealed(message, "envelope");
  const std::string expected = std::string(message.begin(), message.end());
  write_file(path("altered"), read_file(envelope));
  {
    const int fd = open(path("altered").c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, "!", 1, CORVANE_HEADER_SIZE + (size_t{40} << 20)), 1);
    close(fd);
  }
  for (bool named : kNamedTemporaries) {
    SCOPED_TRACE(named ? "no unnamed files" : "spooled");
    const TemporaryKind kind(named);
    const Captured got = open_to_stdout(envelope, nullptr);
    EXPECT_EQ(got.status, CORVANE_OK);
    EXPECT_TRUE(got.text.size() == expected.size() + 1 &&
                got.text.compare(0, expected.size(), expected) == 0);
    const Captured altered = open_to_stdout(path("altered"), nullptr);
    EXPECT_EQ(altered.status, CORVANE_ERR_CRYPTO);
    EXPECT_EQ(altered.text, "");
  }
}

// A write interrupted by a signal whose handler was installed without
// SA_RESTART fails with EINTR having written nothing; it is run again.
TEST_F(FilesTest, InterruptedWritesAreRetried) {
  const Bytes message = test::pattern(kChunkSize + 1);
  write_file(path("message"), message);
  const std::string envelope = sealed(message, "envelope");
  for (bool named : kNamedTemporaries) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    const TemporaryKind kind(named);
    g_eintr_writes = 3;
    EXPECT_EQ(seal("alice@example.org", path("message").c_str(),
                   path("sealed").c_str()),
              CORVANE_OK);
    g_eintr_writes = 3;
    EXPECT_EQ(corvane_open_file(path("sealed").c_str(), kPass,
                                path("out").c_str(), nullptr),
              CORVANE_OK);
    g_eintr_writes = 0;
    EXPECT_EQ(read_file(path("out")), message);
  }
  g_eintr_writes = 3;
  const Captured got = open_to_stdout(envelope, nullptr);
  g_eintr_writes = 0;
  EXPECT_EQ(got.status, CORVANE_OK);
  EXPECT_EQ(got.text, std::string(message.begin(), message.end()) + "\n");
}

// Every name drawn for a temporary file is taken by another process, up to
// the last try: the call fails or succeeds, and never removes a file it did
// not make.
TEST_F(FilesTest, TakenTemporaryNamesAreNeverRemoved) {
  write_file(path("message"), test::pattern(100));
  const TemporaryKind kind(true);
  struct Case {
    int collisions;
    corvane_status expected;
  };
  const Case kCases[] = {{63, CORVANE_OK}, {64, CORVANE_ERR_IO}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.collisions);
    fs::remove_all(path("d"));
    fs::create_directory(path("d"));
    g_collisions = c.collisions;
    EXPECT_EQ(seal("alice@example.org", path("message").c_str(),
                   path("d/out").c_str()),
              c.expected);
    g_collisions = 0;
    size_t theirs = 0;
    for (const auto &entry : fs::directory_iterator(path("d"))) {
      theirs += entry.path().filename().string().rfind(".crvn-", 0) == 0;
    }
    EXPECT_EQ(theirs, static_cast<size_t>(c.collisions));
    EXPECT_EQ(fs::exists(path("d/out")), c.expected == CORVANE_OK);
  }
}

// Paths in odd places: the root directory, and a directory its user may
// write and search but not read (so it cannot be synced).
TEST_F(FilesTest, OutputsAtTheRootAndInAnUnreadableDirectory) {
  write_file(path("message"), test::pattern(1000));
  if (access("/", W_OK) == 0) {
    const std::string at_root =
        "/corvane-files-test-" + std::to_string(getpid()) + ".crvn";
    EXPECT_EQ(
        seal("alice@example.org", path("message").c_str(), at_root.c_str()),
        CORVANE_OK);
    EXPECT_EQ(corvane_open_file(at_root.c_str(), kPass, path("opened").c_str(),
                                nullptr),
              CORVANE_OK);
    EXPECT_EQ(read_file(path("opened")), test::pattern(1000));
    fs::remove(at_root);
  }
  if (geteuid() != 0) {
    return;  // the rest drops privileges
  }
  // A user other than root, whom permissions bind.
  const uid_t nobody = 65534;
  const std::string sub = path("sub");
  fs::create_directory(sub);
  write_file(sub + "/in", test::pattern(1000));
  ASSERT_EQ(chmod((sub + "/in").c_str(), 0644), 0);
  ASSERT_EQ(chown(sub.c_str(), nobody, nobody), 0);
  ASSERT_EQ(chmod(sub.c_str(), 0300), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(nobody) != 0 || setuid(nobody) != 0) {
      _exit(9);
    }
    const bool sealed_ok = seal("alice@example.org", (sub + "/in").c_str(),
                                (sub + "/x.crvn").c_str()) == CORVANE_OK;
    const bool opened_ok =
        corvane_open_file((sub + "/x.crvn").c_str(), kPass,
                          (sub + "/out").c_str(), nullptr) == CORVANE_OK;
    _exit((sealed_ok ? 0 : 1) | (opened_ok ? 0 : 2));
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "1: seal failed, 2: open failed";
  EXPECT_EQ(read_file(sub + "/out"), test::pattern(1000));
}

// A named pipe swapped for another file between the look at the name and
// the open that writes: the pipe looked at is the one written, and the file
// now at its name gets nothing.
TEST_F(FilesTest, FifoSwappedBeforeItsWritingOpenIsTheOneWritten) {
  write_file(path("message"), test::pattern(100));
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  write_file(path("other"), {});
  const std::string other = path("other");
  // The read end is open before the call (without waiting for a writer),
  // so the call never waits for one; what it writes fits in the pipe.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  g_swap_at = fifo.c_str();
  g_swap_from = other.c_str();
  EXPECT_EQ(seal("alice@example.org", path("message").c_str(), fifo.c_str()),
            CORVANE_OK);
  EXPECT_EQ(g_swap_at, nullptr) << "the swap never came";
  g_swap_at = nullptr;
  Bytes got(4096);
  const ssize_t n = ::read(reader, got.data(), got.size());
  got.resize(n > 0 ? size_t(n) : 0);
  close(reader);
  EXPECT_EQ(got.size(), kHeaderSize + 100);
  EXPECT_TRUE(read_file(fifo).empty());
}

// The message goes to standard output with write(2): the stdio buffer,
// which lives as long as the process and is never wiped, holds no copy.
// A child, so that standard output can be reopened with a buffer of its
// own before any output.
TEST_F(FilesTest, StandardOutputBufferKeepsNoPlaintext) {
  const Bytes message = test::pattern(1000);
  const std::string envelope = sealed(message, "envelope");
  const std::string captured = path("stdout");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static char buffer[1 << 16];
    if (std::freopen(captured.c_str(), "w", stdout) == nullptr ||
        setvbuf(stdout, buffer, _IOFBF, sizeof buffer) != 0) {
      _exit(2);
    }
    const corvane_status status =
        corvane_open_file(envelope.c_str(), kPass, nullptr, nullptr);
    const bool kept =
        std::search(buffer, buffer + sizeof buffer, message.begin(),
                    message.begin() + 64) != buffer + sizeof buffer;
    _exit(status != CORVANE_OK ? 3 : kept ? 1 : 0);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "1: the stdio buffer holds it";
  Bytes want = message;
  want.push_back('\n');
  EXPECT_EQ(read_file(captured), want);
}

// A pseudo-file that claims more bytes than it gives (sysfs attributes are
// 4096 bytes long and read as a few), linked into the test folder as
// "short-read"; false where there is none.
bool link_short_read_file(const std::string &link) {
  for (const char *p :
       {"/sys/kernel/mm/transparent_hugepage/enabled",
        "/sys/devices/system/cpu/online", "/sys/kernel/profiling"}) {
    struct stat st;
    if (stat(p, &st) == 0 && st.st_size >= 4096 && access(p, R_OK) == 0) {
      return symlink(p, link.c_str()) == 0;
    }
  }
  return false;
}

TEST_F(FilesTest, SealChecksInputThenMessageThenOutput) {
  write_file(path("message"), test::bytes_of("m"));
  fs::create_directory(path("dir"));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  const bool short_read = link_short_read_file(path("short-read"));
  // Sparse: refused by its size, before a byte is read.
  const int big = open(path("big").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(ftruncate(big, off_t{CORVANE_MAX_MESSAGE_LEN} + 1), 0);
  close(big);
  // The largest message there is: not refused by its size.
  const int largest = open(path("largest").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(ftruncate(largest, off_t{CORVANE_MAX_MESSAGE_LEN}), 0);
  close(largest);
  struct Case {
    const char *what;
    const char *sender;
    const char *input;  // a name in the test folder; null passes null
    const char *output;
    corvane_status expected;
    long long reads = LLONG_MAX;  // bytes the reads may return, then fail
    const char *recipient = "bob@example.org";
    const char *subject = "from a file";
  };
  const char *kAlice = "alice@example.org";
  const Case kCases[] = {
      {"missing input", kAlice, "missing", "out", CORVANE_ERR_IO},
      {"null input", kAlice, nullptr, "out", CORVANE_ERR_IO},
      {"directory input", kAlice, "dir", "out", CORVANE_ERR_IO},
      // Refused at once, without waiting for a writer.
      {"named pipe input", kAlice, "fifo", "out", CORVANE_ERR_IO},
      {"input reads short", kAlice, "short-read", "out", CORVANE_ERR_IO},
      {"input too large", kAlice, "big", "out", CORVANE_ERR_CRYPTO},
      {"input too large, null sender", nullptr, "big", "out",
       CORVANE_ERR_INVALID},
      {"missing input beats null sender", nullptr, "missing", "out",
       CORVANE_ERR_IO},
      {"null sender", nullptr, "message", "out", CORVANE_ERR_INVALID},
      {"failing first read beats null sender", nullptr, "message", "out",
       CORVANE_ERR_IO, 0},
      {"null recipient", kAlice, "message", "out", CORVANE_ERR_INVALID,
       LLONG_MAX, nullptr},
      {"null subject", kAlice, "message", "out", CORVANE_ERR_INVALID, LLONG_MAX,
       "bob@example.org", nullptr},
      {"failing first read beats null recipient and subject", kAlice, "message",
       "out", CORVANE_ERR_IO, 0, nullptr, nullptr},
      {"largest message is read", kAlice, "largest", "out", CORVANE_ERR_IO, 0},
      {"largest message, null sender, is read", nullptr, "largest", "out",
       CORVANE_ERR_IO, 0},
      {"null sender beats bad output", nullptr, "message", "none/out",
       CORVANE_ERR_INVALID},
      {"output folder missing", kAlice, "message", "none/out", CORVANE_ERR_IO},
      {"output is a folder", kAlice, "message", "dir", CORVANE_ERR_IO},
      {"output ends in a slash", kAlice, "message", "out/", CORVANE_ERR_IO},
      {"null output", kAlice, "message", nullptr, CORVANE_ERR_IO},
  };
  const std::set<std::string> before = entries();
  const size_t descriptors = open_descriptors();
  for (const Case &c : kCases) {
    if (!short_read && c.input != nullptr &&
        std::string(c.input) == "short-read") {
      continue;
    }
    const std::string input = c.input ? path(c.input) : "";
    const std::string output = c.output ? path(c.output) : "";
    const ReadBudget reads(c.reads);
    EXPECT_EQ(corvane_seal_file(c.sender, c.recipient, c.subject,
                                c.input ? input.c_str() : nullptr, kPass, 1, 0,
                                c.output ? output.c_str() : nullptr),
              c.expected)
        << c.what;
    EXPECT_EQ(entries(), before) << c.what;
    EXPECT_EQ(open_descriptors(), descriptors) << c.what;
    if (c.input != nullptr && std::string(c.input) == "big") {
      EXPECT_EQ(g_bytes_read, 0) << c.what;
    }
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
  const bool short_read = link_short_read_file(path("short-read"));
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
      {"input reads short", "short-read", kPass, "out", CORVANE_ERR_IO},
      {"759 bytes", "short", kPass, "out", CORVANE_ERR_INVALID},
      {"empty file", "empty", kPass, "out", CORVANE_ERR_INVALID},
      {"armored text", "armored", kPass, "out", CORVANE_ERR_INVALID},
      {"wrong passphrase", "envelope", "wrong", "out", CORVANE_ERR_CRYPTO},
      {"wrong passphrase beats bad output", "envelope", "wrong", "none/out",
       CORVANE_ERR_CRYPTO},
      {"output folder missing", "envelope", kPass, "none/out", CORVANE_ERR_IO},
      {"output is a folder", "envelope", kPass, "dir", CORVANE_ERR_IO},
  };
  const std::set<std::string> before = entries();
  const size_t descriptors = open_descriptors();
  for (const Case &c : kCases) {
    if (!short_read && c.input != nullptr &&
        std::string(c.input) == "short-read") {
      continue;
    }
    const std::string input = c.input ? path(c.input) : "";
    EXPECT_EQ(corvane_open_file(c.input ? input.c_str() : nullptr, c.passphrase,
                                path(c.output).c_str(), nullptr),
              c.expected)
        << c.what;
    EXPECT_EQ(entries(), before) << c.what;
    EXPECT_EQ(open_descriptors(), descriptors) << c.what;
  }
}

// An envelope spread over several chunks, damaged so that only the tag at
// the end can tell, or cut short: the existing output keeps its bytes, no
// temporary file is left, and standard output gets nothing.
TEST_F(FilesTest, DamagedEnvelopePublishesNothing) {
  const size_t kLen = 2 * kChunkSize + 10;
  const Bytes good = read_file(sealed(test::pattern(kLen), "envelope"));
  struct Case {
    const char *what;
    size_t flip;  // offset of a flipped byte, or SIZE_MAX
    size_t keep;  // bytes kept of the envelope
    corvane_status expected;
  };
  const Case kCases[] = {
      {"last ciphertext byte", good.size() - 1, good.size(),
       CORVANE_ERR_CRYPTO},
      {"first ciphertext byte", kHeaderSize, good.size(), CORVANE_ERR_CRYPTO},
      {"tag", kTagOffset, good.size(), CORVANE_ERR_CRYPTO},
      {"subject", kSubjectOffset, good.size(), CORVANE_ERR_CRYPTO},
      {"last byte cut", SIZE_MAX, good.size() - 1, CORVANE_ERR_INVALID},
      {"last chunk cut", SIZE_MAX, kHeaderSize + kChunkSize,
       CORVANE_ERR_INVALID},
  };
  for (const Case &c : kCases) {
    // Named temporary files for the first case: the rest is the same code.
    for (bool named : {false, &c == &kCases[0]}) {
      SCOPED_TRACE(testing::Message() << c.what << (named ? " named" : ""));
      const TemporaryKind kind(named);
      Bytes damaged(good.begin(), good.begin() + c.keep);
      if (c.flip != SIZE_MAX) {
        damaged[c.flip] ^= 0x01;
      }
      write_file(path("damaged"), damaged);
      write_file(path("out"), test::bytes_of(kOlder));
      const std::set<std::string> before = entries();
      g_file_writes = 0;
      g_count_file_writes = true;
      EXPECT_EQ(corvane_open_file(path("damaged").c_str(), kPass,
                                  path("out").c_str(), nullptr),
                c.expected);
      g_count_file_writes = false;
      // A temporary file with a name gets no byte before the tag verified:
      // a SIGKILL would leave it behind.
      if (named) {
        EXPECT_EQ(g_file_writes, 0);
      }
      EXPECT_EQ(read_file(path("out")), test::bytes_of(kOlder));
      EXPECT_EQ(entries(), before);
      const Captured got = open_to_stdout(path("damaged"), nullptr);
      EXPECT_EQ(got.status, c.expected);
      EXPECT_EQ(got.text, "");
    }
  }
}

// A read that fails in the middle of the stream, after chunks have been
// written to the temporary file: nothing published, nothing left.
TEST_F(FilesTest, FailingReadMidStreamPublishesNothing) {
  const Bytes message = test::pattern(3 * kChunkSize);
  write_file(path("message"), message);
  const std::string envelope = sealed(message, "envelope");
  write_file(path("out"), test::bytes_of(kOlder));
  for (bool named : kNamedTemporaries) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    const TemporaryKind kind(named);
    const std::set<std::string> before = entries();
    {
      const ReadBudget reads(2 * kChunkSize + 100);
      EXPECT_EQ(seal("alice@example.org", path("message").c_str(),
                     path("out").c_str()),
                CORVANE_ERR_IO);
    }
    EXPECT_EQ(read_file(path("out")), test::bytes_of(kOlder));
    EXPECT_EQ(entries(), before);
    {
      const ReadBudget reads(2 * kChunkSize + 100);
      EXPECT_EQ(corvane_open_file(envelope.c_str(), kPass, path("out").c_str(),
                                  nullptr),
                CORVANE_ERR_IO);
    }
    EXPECT_EQ(read_file(path("out")), test::bytes_of(kOlder));
    EXPECT_EQ(entries(), before);
  }
}

// A plaintext is its owner's alone, whatever the umask; an envelope gets the
// usual mode. A replaced file takes the new mode.
TEST_F(FilesTest, OpenedPlaintextIsPrivate) {
  const std::string envelope = sealed(test::bytes_of("secret"), "envelope");
  struct Case {
    mode_t umask;
    mode_t envelope_mode;
    mode_t plaintext_mode;
  };
  const Case kCases[] = {{022, 0644, 0600}, {0, 0666, 0600}, {077, 0600, 0600}};
  for (const Case &c : kCases) {
    for (bool named : kNamedTemporaries) {
      SCOPED_TRACE(testing::Message()
                   << std::oct << c.umask << (named ? " named" : ""));
      const TemporaryKind kind(named);
      write_file(path("opened"), test::bytes_of(kOlder));
      fs::permissions(path("opened"), fs::perms(0644));
      const mode_t saved = umask(c.umask);
      const corvane_status sealed_status =
          seal("alice@example.org", path("envelope.in").c_str(),
               path("sealed").c_str());
      const corvane_status opened_status = corvane_open_file(
          envelope.c_str(), kPass, path("opened").c_str(), nullptr);
      umask(saved);
      ASSERT_EQ(sealed_status, CORVANE_OK);
      ASSERT_EQ(opened_status, CORVANE_OK);
      struct stat st;
      ASSERT_EQ(stat(path("sealed").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.envelope_mode);
      ASSERT_EQ(stat(path("opened").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.plaintext_mode);
      fs::remove(path("sealed"));
    }
  }
}

// A symbolic link at the output's name is replaced by the new file,
// whatever it points to; the file it points to is never written.
TEST_F(FilesTest, SymbolicLinkAtTheOutputIsReplacedNotFollowed) {
  const std::string envelope = sealed(test::bytes_of("message"), "envelope");
  write_file(path("target"), test::bytes_of(kOlder));
  struct Case {
    const char *what;
    const char *points_to;  // in the test folder
    corvane_status expected;
  };
  const Case kCases[] = {
      {"link to a file", "target", CORVANE_OK},
      {"dangling link", "nowhere", CORVANE_OK},
      {"link to a folder", "dir", CORVANE_OK},
  };
  fs::create_directory(path("dir"));
  for (const Case &c : kCases) {
    for (bool seal_it : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (seal_it ? " seal" : ""));
      const std::string link = path("link");
      fs::remove(link);
      ASSERT_EQ(symlink(path(c.points_to).c_str(), link.c_str()), 0);
      const corvane_status status =
          seal_it ? seal("alice@example.org", path("envelope.in").c_str(),
                         link.c_str())
                  : corvane_open_file(envelope.c_str(), kPass, link.c_str(),
                                      nullptr);
      EXPECT_EQ(status, c.expected);
      EXPECT_EQ(fs::is_symlink(link), status != CORVANE_OK);
      if (status == CORVANE_OK && !seal_it) {
        EXPECT_EQ(read_file(link), test::bytes_of("message"));
      }
      EXPECT_EQ(read_file(path("target")), test::bytes_of(kOlder));
      EXPECT_FALSE(fs::exists(path("nowhere")));
    }
  }
}

// The temporary file's name does not grow with the output's: the longest
// name the file system takes still works.
TEST_F(FilesTest, LongestOutputNameWorks) {
  const std::string longest = path(std::string(255, 'n'));
  const std::string envelope = path(std::string(245, 'e'));
  write_file(path("in"), test::pattern(1000));
  for (bool named : kNamedTemporaries) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    const TemporaryKind kind(named);
    ASSERT_EQ(seal("alice@example.org", path("in").c_str(), envelope.c_str()),
              CORVANE_OK);
    ASSERT_EQ(
        corvane_open_file(envelope.c_str(), kPass, longest.c_str(), nullptr),
        CORVANE_OK);
    EXPECT_EQ(read_file(longest), test::pattern(1000));
    EXPECT_EQ(entries().size(), 3u);
  }
}

// A named pipe gets the envelope whole, header first, and the message only
// after it verified: written through, never replaced by a regular file.
TEST_F(FilesTest, NamedPipeIsWrittenThrough) {
  // More than a pipe holds, so that the reader runs alongside.
  const Bytes message = test::pattern(200000);
  write_file(path("message"), message);
  const std::string envelope = sealed(message, "envelope");
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (bool seal_it : {true, false}) {
    SCOPED_TRACE(seal_it ? "seal" : "open");
    Bytes got;
    std::thread reader([&] {
      const int fd = open(fifo.c_str(), O_RDONLY);
      uint8_t piece[65536];
      for (ssize_t n; (n = ::read(fd, piece, sizeof piece)) > 0;) {
        got.insert(got.end(), piece, piece + n);
      }
      close(fd);
    });
    const corvane_status status =
        seal_it
            ? seal("alice@example.org", path("message").c_str(), fifo.c_str())
            : corvane_open_file(envelope.c_str(), kPass, fifo.c_str(), nullptr);
    reader.join();
    EXPECT_EQ(status, CORVANE_OK);
    EXPECT_EQ(seal_it ? test::open(got, kPass).message : got, message);
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  EXPECT_EQ(seal("alice@example.org", path("message").c_str(), "/dev/null"),
            CORVANE_OK);
  EXPECT_EQ(corvane_open_file(envelope.c_str(), kPass, "/dev/null", nullptr),
            CORVANE_OK);
}

// A thread cancelled during a call (a read, write, open or fsync is a
// cancellation point) finishes the call first, with its status: cut off
// inside, it would leave its descriptors open, its plaintext buffer unwiped,
// its cipher context keyed and a named temporary file behind. The
// cancellation is acted upon at the caller's next cancellation point.
TEST_F(FilesTest, CancelledThreadFinishesTheCall) {
  const Bytes message = test::pattern(kChunkSize + 1);
  write_file(path("message"), message);
  const std::string envelope = sealed(message, "envelope");
  struct Case {
    const char *what;
    bool seal_it;
    bool named;
  };
  const Case kCases[] = {
      {"seal", true, false},
      {"open", false, false},
      {"open, named temporary file", false, true},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    const TemporaryKind kind(c.named);
    fs::remove(path("out"));
    const std::set<std::string> before = entries();
    struct Call {
      const Case *c;
      std::string message, envelope, out;
      std::atomic<bool> go{false};
      corvane_status status = 1;  // not a status: the call never returned
    } call{&c, path("message"), envelope, path("out")};
    const size_t descriptors = open_descriptors();
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, nullptr,
                  [](void *arg) -> void * {
                    auto *run = static_cast<Call *>(arg);
                    // Spinning is no cancellation point: the cancellation
                    // stays pending until the call makes its first one.
                    while (!run->go.load()) {
                    }
                    run->status =
                        run->c->seal_it
                            ? seal("alice@example.org", run->message.c_str(),
                                   run->out.c_str())
                            : corvane_open_file(run->envelope.c_str(), kPass,
                                                run->out.c_str(), nullptr);
                    pthread_testcancel();
                    return nullptr;
                  },
                  &call),
              0);
    ASSERT_EQ(pthread_cancel(thread), 0);
    call.go.store(true);
    void *result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_EQ(call.status, CORVANE_OK);
    EXPECT_EQ(open_descriptors(), descriptors);
    std::set<std::string> after = before;
    after.insert("out");
    EXPECT_EQ(entries(), after);
    if (!c.seal_it) {
      EXPECT_EQ(read_file(path("out")), message);
    }
  }
}

// A descriptor's name, as typed (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N), is written through that descriptor, at its offset and
// with its flags: a file the shell opened for appending keeps its earlier
// lines. Any other name is replaced, also a link to a descriptor's name: the
// kernel never opens it, so its checks could not apply.
TEST_F(FilesTest, DescriptorNamesAreWrittenThroughAndLinksReplaced) {
  const Bytes message = test::pattern(kChunkSize + 1);
  write_file(path("message"), message);
  const std::string envelope = sealed(message, "envelope");
  const int fd =
      open(path("target").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  const std::string by_proc = "/proc/self/fd/" + std::to_string(fd);
  const std::string by_dev = "/dev/fd/" + std::to_string(fd);
  struct Case {
    const char *what;
    std::string output;
    bool through;  // written through the descriptor, else the link replaced
    std::string link_to;  // what path("link") points to
  };
  const Case kCases[] = {
      {"/proc/self/fd/N", by_proc, true, by_proc},
      {"/dev/fd/N", by_dev, true, by_proc},
      {"/dev/stdout", "/dev/stdout", true, by_proc},
      {"a link to /proc/self/fd/N", path("link"), false, by_proc},
      {"a link to /dev/stdout", path("link"), false, "/dev/stdout"},
  };
  // The same rule with or without openat2 (ENOSYS on an old kernel, EPERM
  // under a filter).
  for (int no_openat2 : {0, ENOSYS, EPERM}) {
    for (const Case &c : kCases) {
      for (bool seal_it : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.what << (seal_it ? " seal" : "")
                                        << " openat2 errno " << no_openat2);
        g_no_openat2 = no_openat2;
        fs::remove(path("link"));
        ASSERT_EQ(symlink(c.link_to.c_str(), path("link").c_str()), 0);
        write_file(path("target"), test::bytes_of(kOlder));
        const auto call = [&] {
          return seal_it ? seal("alice@example.org", path("message").c_str(),
                                c.output.c_str())
                         : corvane_open_file(envelope.c_str(), kPass,
                                             c.output.c_str(), nullptr);
        };
        // Standard output on the file too, for /dev/stdout and a link to it.
        const corvane_status status = with_stdout_on(fd, call);
        EXPECT_EQ(status, CORVANE_OK);
        const Bytes got = read_file(path(c.through ? "target" : "link"));
        const Bytes older = test::bytes_of(kOlder);
        if (c.through) {
          ASSERT_GE(got.size(), older.size());
          EXPECT_TRUE(std::equal(older.begin(), older.end(), got.begin()));
        }
        const Bytes written(got.begin() + (c.through ? older.size() : 0),
                            got.end());
        EXPECT_EQ(seal_it ? test::open(written, kPass).message : written,
                  message);
        EXPECT_EQ(fs::is_symlink(path("link")), c.through);
        if (!c.through) {
          EXPECT_EQ(read_file(path("target")), older);
        }
        g_no_openat2 = 0;
      }
    }
  }
  // A wrong passphrase leaves the file as it was.
  write_file(path("target"), test::bytes_of(kOlder));
  EXPECT_EQ(
      corvane_open_file(envelope.c_str(), "wrong", by_proc.c_str(), nullptr),
      CORVANE_ERR_CRYPTO);
  EXPECT_EQ(read_file(path("target")), test::bytes_of(kOlder));
  close(fd);
}

// Names that look like a descriptor's but are not one as typed: a folder
// proc/self/fd beside the call, reached by a relative or a longer path, a
// descriptor that is not open, or open on a folder or for reading. The
// folder holds a decoy for every descriptor number this process could use,
// so an unnamed file linked in through a wrong /proc path would put a decoy
// in place. A call either replaces the name it was given with its own
// output or fails; no decoy, and no file behind a descriptor, changes.
TEST_F(FilesTest, FakeDescriptorNamesNeverLinkAnotherFile) {
  const Bytes message = test::pattern(100);
  write_file(path("message"), message);
  const std::string envelope = sealed(message, "envelope");
  const fs::path decoys = dir_ / "proc" / "self" / "fd";
  fs::create_directories(decoys);
  constexpr int kDecoys = 256;
  const int file_fd = open(path("target").c_str(), O_WRONLY | O_CREAT, 0600);
  const int read_fd = open(path("target").c_str(), O_RDONLY);
  const int dir_fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(file_fd, 0);
  ASSERT_GE(read_fd, 0);
  ASSERT_GE(dir_fd, 0);
  ASSERT_LT(dir_fd, kDecoys - 16);
  int closed_fd = dup(dir_fd);
  close(closed_fd);
  const std::string n = std::to_string(file_fd);
  struct Case {
    const char *what;
    std::string output;
    corvane_status expected;
    std::string replaced;  // the decoy the output takes the place of
  };
  const Case kCases[] = {
      {"relative proc/self/fd/N", "proc/self/fd/" + n, CORVANE_OK, n},
      {"./proc/self/fd/N", "./proc/self/fd/" + n, CORVANE_OK, n},
      {"a folder's proc/self/fd/N", (decoys / n).string(), CORVANE_OK, n},
      {"/proc/self/fd/N/", "/proc/self/fd/" + n + "/", CORVANE_ERR_IO, ""},
      {"N not open", "/proc/self/fd/" + std::to_string(closed_fd),
       CORVANE_ERR_IO, ""},
      {"N open on a folder", "/proc/self/fd/" + std::to_string(dir_fd),
       CORVANE_ERR_IO, ""},
      {"N open for reading", "/proc/self/fd/" + std::to_string(read_fd),
       CORVANE_ERR_IO, ""},
  };
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  const Bytes decoy = test::bytes_of(kOlder);
  for (int i = 0; i < kDecoys; ++i) {
    write_file((decoys / std::to_string(i)).string(), decoy);
  }
  write_file(path("target"), decoy);
  for (int no_openat2 : {0, ENOSYS}) {
    for (bool named : kNamedTemporaries) {
      for (const Case &c : kCases) {
        for (bool seal_it : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << c.what << (seal_it ? " seal" : " open")
                       << (named ? " named" : "") << " openat2 errno "
                       << no_openat2);
          const std::set<std::string> before = entries();
          const TemporaryKind kind(named);
          g_no_openat2 = no_openat2;
          const corvane_status status =
              seal_it ? seal("alice@example.org", path("message").c_str(),
                             c.output.c_str())
                      : corvane_open_file(envelope.c_str(), kPass,
                                          c.output.c_str(), nullptr);
          g_no_openat2 = 0;
          EXPECT_EQ(status, c.expected);
          EXPECT_EQ(entries(), before);
          EXPECT_EQ(read_file(path("target")), decoy);
          for (int i = 0; i < kDecoys; ++i) {
            const std::string name = std::to_string(i);
            const Bytes got = read_file((decoys / name).string());
            if (name != c.replaced) {
              EXPECT_EQ(got, decoy) << "decoy " << name;
            } else {
              EXPECT_EQ(seal_it ? test::open(got, kPass).message : got,
                        message);
              write_file((decoys / name).string(), decoy);
            }
          }
          EXPECT_EQ(std::distance(fs::directory_iterator(decoys),
                                  fs::directory_iterator()),
                    kDecoys);
        }
      }
    }
  }
  fs::current_path(cwd);
  close(file_fd);
  close(read_fd);
  close(dir_fd);
}

// Each step of putting the output in place failing in turn: the call says
// so, the existing output keeps its bytes and no temporary file is left,
// except that a failing directory sync comes after the output is in place.
TEST_F(FilesTest, FailingPublishStepIsAnError) {
  const Bytes message = test::pattern(kChunkSize + 1);
  write_file(path("message"), message);
  const std::string envelope = sealed(message, "envelope");
  struct Case {
    const char *step;
    bool named;
    bool in_place;  // the output was replaced all the same
  };
  const Case kCases[] = {
      {"fsync", false, false}, {"fsync", true, false},
      {"link", false, false},  {"rename", false, false},
      {"rename", true, false}, {"close", false, false},
      {"close", true, false},  {"fsync dir", false, true},
  };
  for (const Case &c : kCases) {
    for (bool seal_it : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.step << (c.named ? " named" : "")
                                      << (seal_it ? " seal" : ""));
      const TemporaryKind kind(c.named);
      write_file(path("out"), test::bytes_of(kOlder));
      const std::set<std::string> before = entries();
      g_failing_step = c.step;
      const corvane_status status =
          seal_it ? seal("alice@example.org", path("message").c_str(),
                         path("out").c_str())
                  : corvane_open_file(envelope.c_str(), kPass,
                                      path("out").c_str(), nullptr);
      g_failing_step = nullptr;
      EXPECT_EQ(status, CORVANE_ERR_IO);
      EXPECT_EQ(entries(), before);
      const Bytes out = read_file(path("out"));
      if (!c.in_place) {
        EXPECT_EQ(out, test::bytes_of(kOlder));
      } else if (seal_it) {
        EXPECT_EQ(test::open(out, kPass).message, message);
      } else {
        EXPECT_EQ(out, message);
      }
    }
  }
}

// A small message fails only at the flush, a large one already at the write.
constexpr size_t kWriteSizes[] = {1, 100000};

TEST_F(FilesTest, FullDeviceIsAnErrorAndStaysInPlace) {
  for (size_t len : kWriteSizes) {
    const std::string envelope = sealed(test::pattern(len), "envelope");
    EXPECT_EQ(seal("alice@example.org", envelope.c_str(), "/dev/full"),
              CORVANE_ERR_IO)
        << len;
    EXPECT_EQ(corvane_open_file(envelope.c_str(), kPass, "/dev/full", nullptr),
              CORVANE_ERR_IO)
        << len;
  }
  struct stat st;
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

// Past a file-size limit the temporary file cannot grow, on the first chunk
// or after some: the existing output and a link at the output stay as they
// were, and no temporary file is left.
TEST_F(FilesTest, FileSizeLimitPublishesNothing) {
  const Bytes message = test::pattern(3 * kChunkSize);
  write_file(path("message"), message);
  const std::string envelope = sealed(message, "envelope");
  const std::string sealed_out = path("sealed");
  const std::string opened_out = path("opened");
  write_file(opened_out, test::bytes_of(kOlder));
  const std::string link = path("link");
  write_file(path("target"), {});
  ASSERT_EQ(symlink(path("target").c_str(), link.c_str()), 0);
  const std::set<std::string> before = entries();

  for (rlim_t limit : {rlim_t{4096}, rlim_t{2 * kChunkSize + 4096}}) {
    for (bool named : kNamedTemporaries) {
      SCOPED_TRACE(testing::Message() << limit << (named ? " named" : ""));
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const TemporaryKind kind(named);
        // Past the limit a write fails with EFBIG instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit rl = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        const bool seal_failed =
            seal("alice@example.org", path("message").c_str(),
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
      EXPECT_EQ(entries(), before);
      EXPECT_EQ(read_file(opened_out), test::bytes_of(kOlder));
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_TRUE(read_file(path("target")).empty());
    }
  }
}

}  // namespace
}  // namespace corvane
