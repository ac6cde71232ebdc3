// SPDX-License-Identifier: Apache-2.0
// The tool's inputs and outputs: whole reads, and outputs published whole.
#include "files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "failure.h"
#include "interrupt.h"

namespace corvane::cli {
namespace {

// The prefix of temporary names. The names are short and do not repeat the
// output's, so that every name the file system takes works beside them.
constexpr char kTempPrefix[] = ".corvane-";

std::string quoted(const std::string &path) { return "'" + path + "'"; }

std::string system_words() { return std::strerror(errno); }

// "'x.crv' could not be read: No such file or directory", from errno.
[[noreturn]] void fail_system(const std::string &name, const char *done) {
  fail(kExitIo, name + " could not be " + done + ": " + system_words());
}

// Whether the device at `path` is a terminal; opening it does not make it
// the controlling terminal.
bool is_terminal(const std::string &path) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool terminal = isatty(fd) != 0;
  close(fd);
  return terminal;
}

FileId id_of(const struct stat &st) {
  FileId id;
  id.regular = S_ISREG(st.st_mode);
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return id;
}

void write_fully(int fd, const uint8_t *bytes, size_t len,
                 const std::string &name) {
  while (len > 0) {
    const ssize_t n = ::write(fd, bytes, len);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      fail_system(name, "written");
    }
    bytes += n;
    len -= static_cast<size_t>(n);
  }
}

// The directory that holds the last name of `path`.
std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether `st` is a fifo that another user made in a shared directory
// (sticky and writable by all, as /tmp is), owned by neither us nor the
// directory's owner: written through, it would hand the output to that
// user. The kernel refuses such a fifo to an open that creates
// (fs.protected_fifos), which writing through, without O_CREAT, escapes.
bool planted_fifo(const struct stat &st, const std::string &dir) {
  struct stat shared;
  return S_ISFIFO(st.st_mode) && st.st_uid != geteuid() &&
         stat(dir.c_str(), &shared) == 0 && (shared.st_mode & S_ISVTX) != 0 &&
         (shared.st_mode & S_IWOTH) != 0 && st.st_uid != shared.st_uid;
}

// The descriptor that `path` names through the kernel's links to this
// process's open files (/dev/stdout, /dev/fd/N, /proc/self/fd/N, or a link
// to one of them); -1 for any other path.
int descriptor_named(std::string path) {
  static const char *const kFdDirs[] = {"/dev/fd/", "/proc/self/fd/",
                                        "/proc/thread-self/fd/"};
  for (int links = 0; links < 8; ++links) {
    for (const char *dir : kFdDirs) {
      const size_t len = std::strlen(dir);
      if (path.compare(0, len, dir) == 0 && path.size() > len &&
          path.size() - len < 10 &&
          path.find_first_not_of("0123456789", len) == std::string::npos) {
        return std::stoi(path.substr(len));
      }
    }
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) {
      return -1;
    }
    if (target[0] == '/') {
      path.assign(target, static_cast<size_t>(n));
    } else {
      path = directory_of(path);
      path += '/';
      path.append(target, static_cast<size_t>(n));
    }
  }
  return -1;
}

// Whether opening with O_TMPFILE failed only because the file system (or
// an old kernel) makes no files without a name.
bool no_unnamed_files(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

// The name under which the kernel reaches an open file, also one without a
// name of its own.
std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether fd_path(fd) reaches the file `fd` is open on (not so without
// /proc).
bool reachable(int fd) {
  struct stat opened;
  struct stat named;
  return fstat(fd, &opened) == 0 && stat(fd_path(fd).c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// A new file without a name in `dir`, reachable through fd_path; -1 with
// errno set when there is none, EOPNOTSUPP where /proc does not reach it.
int open_unnamed(const std::string &dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0 && !reachable(fd)) {
    close(fd);
    errno = EOPNOTSUPP;
    return -1;
  }
  return fd;
}

// A fresh name in `dir` for a file about to be linked there.
std::string random_temp_name(const std::string &dir) {
  static const char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned counter = 0;
  uint8_t random[6];
  if (getrandom(random, sizeof random, 0) != sizeof random) {
    // Unlikely to collide, and a name that is taken is only tried again.
    const unsigned mix =
        static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u;
    for (size_t i = 0; i < sizeof random; ++i) {
      random[i] = static_cast<uint8_t>(mix >> (4 * i));
    }
  }
  std::string name = dir + "/" + kTempPrefix;
  for (uint8_t r : random) {
    name += kLetters[r % (sizeof kLetters - 1)];
  }
  return name;
}

}  // namespace

Input::Input(const std::string &path) : path_(path) {
  if (path == "-") {
    fd_ = 0;
    name_ = "standard input";
  } else {
    name_ = quoted(path);
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      fail_system(name_, "read");
    }
  }
  struct stat st;
  if (fstat(fd_, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      fail_system(name_, "read");
    }
    id_ = id_of(st);
    if (id_.regular && st.st_size > 0) {
      reserve_hint_ = static_cast<uint64_t>(st.st_size);
      if (fd_ != 0 && lseek(fd_, 0, SEEK_END) == st.st_size &&
          lseek(fd_, 0, SEEK_SET) == 0) {
        sized_len_ = reserve_hint_;
      }
    }
  }
}

Input::~Input() {
  if (fd_ > 0) {
    close(fd_);
  }
}

size_t Input::read_start(void *bytes, size_t len) {
  auto *p = static_cast<uint8_t *>(bytes);
  size_t done = 0;
  while (done < len) {
    const ssize_t n =
        pread(fd_, p + done, len - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      fail_system(name_, "read");
    }
    if (n == 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

void Input::read_all(WipedBuffer &out, uint64_t max_len, int too_large_exit,
                     const std::string &too_large_cause) {
  if (reserve_hint_ > max_len) {
    fail(too_large_exit, too_large_cause);
  }
  out.reserve(static_cast<size_t>(reserve_hint_) + 1);
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      const std::string cause = name_ + " could not be read: " + system_words();
      explicit_bzero(chunk, sizeof chunk);
      fail(kExitIo, cause);
    }
    if (n == 0) {
      break;
    }
    if (out.size() + static_cast<uint64_t>(n) > max_len) {
      explicit_bzero(chunk, sizeof chunk);
      fail(too_large_exit, too_large_cause);
    }
    out.append(chunk, static_cast<size_t>(n));
  }
  explicit_bzero(chunk, sizeof chunk);
}

Output::Output(const std::string &path, Content content, bool secret)
    : path_(path == "-" ? "" : path),
      dir_(path_.empty() ? "" : directory_of(path_)),
      content_(content),
      secret_(secret) {}

Output::~Output() {
  if (fd_ >= 0) {
    close(fd_);  // a file without a name goes with it
  }
  if (!temp_path_.empty()) {
    unlink(temp_path_.c_str());
    set_interrupt_temp_file(nullptr);
  }
}

void Output::check(const Input &input, const char *hint) const {
  struct stat st;
  bool exists = false;
  if (path_.empty()) {
    if (content_ == Content::kBinary && isatty(1)) {
      fail(kExitUsage,
           std::string("refusing to write binary output to a terminal; ") +
               hint);
    }
    exists = fstat(1, &st) == 0;
  } else {
    exists = stat(path_.c_str(), &st) == 0;
    if (exists && S_ISCHR(st.st_mode) && content_ == Content::kBinary &&
        is_terminal(path_)) {
      fail(kExitUsage, "refusing to write binary output to the terminal " +
                           quoted(path_) + "; " + hint);
    }
  }
  if (exists) {
    refuse_same(id_of(st), input.id(), "the input " + input.name());
  }
}

void Output::check_not(const std::string &path, const std::string &what) const {
  struct stat st;
  struct stat other;
  if (path.empty() || stat(path.c_str(), &other) != 0 ||
      (path_.empty() ? fstat(1, &st) : stat(path_.c_str(), &st)) != 0) {
    return;
  }
  refuse_same(id_of(st), id_of(other), what + " " + quoted(path));
}

void Output::refuse_same(const FileId &out, const FileId &other,
                         const std::string &other_name) const {
  if (out.regular && other.regular && out.dev == other.dev &&
      out.ino == other.ino) {
    fail(kExitUsage, "the output " +
                         (path_.empty() ? std::string("(standard output)")
                                        : quoted(path_)) +
                         " is the same file as " + other_name +
                         "; write the result to another file");
  }
}

void Output::write(const void *bytes, size_t len) {
  const auto *p = static_cast<const uint8_t *>(bytes);
  if (path_.empty()) {
    write_fully(1, p, len, "standard output");
    return;
  }
  if (kind_ == Kind::kNotOpen) {
    open_target();
  }
  write_fully(fd_, p, len, quoted(path_));
}

void Output::open_target() {
  // A device or a fifo (or a link to one) is written through: replacing it
  // with a regular file would destroy it. The kernel follows the link.
  // A name for one of the tool's descriptors (-o /dev/stdout > file) is
  // written through that descriptor, at its offset and with its flags, as
  // the shell opened it: replacing the name would replace a link in /dev
  // (or fail there), and the file would get nothing.
  const int named = descriptor_named(path_);
  if (named >= 0) {
    fd_ = fcntl(named, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) {
      fail_system(quoted(path_), "written");
    }
    kind_ = Kind::kThrough;
    return;
  }
  struct stat st;
  if (stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (planted_fifo(st, dir_)) {
      fail_planted_fifo();
    }
    const int fd = open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      fail_system(quoted(path_), "written");
    }
    struct stat opened;
    if (fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode)) {
      if (planted_fifo(opened, dir_)) {
        close(fd);
        fail_planted_fifo();
      }
      fd_ = fd;
      kind_ = Kind::kThrough;
      return;
    }
    // A regular file took its place meanwhile: it is replaced in turn,
    // never written into.
    close(fd);
  }
  create_file();
}

void Output::create_file() {
  mode_t mode = 0600;
  if (!secret_) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // A file without a name leaves nothing behind, whatever ends the tool.
  fd_ = open_unnamed(dir_);
  if (fd_ >= 0) {
    kind_ = Kind::kUnnamed;
  } else if (!no_unnamed_files(errno)) {
    fail_system(quoted(path_), "created");
  } else {
    std::string temp = dir_ + "/" + kTempPrefix + "XXXXXX";
    SignalsHeld held;
    fd_ = mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) {
      fail_system(quoted(path_), "created");
    }
    temp_path_ = temp;
    set_interrupt_temp_file(temp_path_.c_str());
    kind_ = Kind::kNamed;
  }
  if (fchmod(fd_, mode) != 0) {
    fail_system(quoted(path_), "created");
  }
}

void Output::commit() {
  if (path_.empty()) {
    return;
  }
  if (kind_ == Kind::kNotOpen) {
    open_target();  // an empty output is still a file
  }
  if (kind_ == Kind::kThrough) {
    close_written();
    return;
  }
  // The bytes are on disk before the name points at them: after a power
  // loss the output holds either its old content or the whole new one.
  if (fsync(fd_) != 0 && errno != EINVAL) {
    fail_system(quoted(path_), "written");
  }
  if (kind_ == Kind::kUnnamed) {
    link_unnamed();
    // Synced and linked: closing cannot lose a byte of it.
    close(fd_);
    fd_ = -1;
  } else {
    close_written();
  }
  if (!temp_path_.empty()) {
    SignalsHeld held;
    if (rename(temp_path_.c_str(), path_.c_str()) != 0) {
      fail_system(quoted(path_), "written");
    }
    temp_path_.clear();
    set_interrupt_temp_file(nullptr);
  }
  sync_directory();
}

void Output::close_written() {
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    fail_system(quoted(path_), "written");
  }
}

void Output::link_unnamed() {
  const std::string source = fd_path(fd_);
  if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path_.c_str(),
             AT_SYMLINK_FOLLOW) == 0) {
    return;
  }
  if (errno != EEXIST) {
    fail_system(quoted(path_), "written");
  }
  // The name is taken (by the old output, or a link): the file gets a name
  // of its own first, which the rename then moves over it in one step.
  for (int attempt = 1;; ++attempt) {
    const std::string temp = random_temp_name(dir_);
    SignalsHeld held;
    if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temp.c_str(),
               AT_SYMLINK_FOLLOW) == 0) {
      temp_path_ = temp;
      set_interrupt_temp_file(temp_path_.c_str());
      return;
    }
    if (errno != EEXIST || attempt == 100) {
      fail_system(quoted(path_), "written");
    }
  }
}

void Output::sync_directory() {
  // Without read access to the directory it cannot be synced; the output is
  // in place all the same.
  const int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  const std::string cause = synced ? "" : system_words();
  close(fd);
  if (!synced) {
    fail(kExitIo,
         quoted(path_) +
             " is in place, but its directory could not be synced: " + cause);
  }
}

bool Output::is_plain_file() const {
  if (path_.empty()) {
    return false;
  }
  struct stat st;
  if (lstat(path_.c_str(), &st) == 0) {
    return S_ISREG(st.st_mode);
  }
  return errno == ENOENT;
}

bool Output::check_creatable() const {
  const int fd = open_unnamed(dir_);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  if (no_unnamed_files(errno) &&
      faccessat(AT_FDCWD, dir_.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
    return false;
  }
  fail_system(quoted(path_), "created");
}

void Output::fail_planted_fifo() const {
  fail(kExitIo, quoted(path_) +
                    " could not be written: it is a fifo of another user in a "
                    "directory shared by all");
}

void Output::fail_written() const {
  const int err = errno;
  fail(kExitIo, quoted(path_) + " could not be written" +
                    (err != 0 ? std::string(": ") + std::strerror(err) : ""));
}

}  // namespace corvane::cli
