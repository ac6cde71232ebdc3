// SPDX-License-Identifier: Apache-2.0
// Outputs published whole or not at all, and outputs written through.
#include "frontends/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "frontends/file_io.h"

namespace corvane {
namespace {

// The one prefix of every temporary name in the tree. The names are short
// and do not repeat the output's, so every name the file system takes still
// works beside them.
constexpr char kTempPrefix[] = ".crvn-";
constexpr int kTempAttempts = 64;

// Fills `name` with ".crvn-" and twelve hex digits. The name need not be
// secret, only unlikely to be taken: O_EXCL decides, and a taken name is
// drawn again.
void make_temp_name(char *name, size_t size) {
  static std::atomic<uint64_t> counter{0};
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) !=
      static_cast<ssize_t>(sizeof bits)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    bits = (uint64_t(now.tv_nsec) << 20) ^ uint64_t(now.tv_sec) ^
           (uint64_t(getpid()) << 40);
  }
  bits += counter.fetch_add(0x9e3779b97f4a7c15u, std::memory_order_relaxed);
  std::snprintf(name, size, "%s%012llx", kTempPrefix,
                static_cast<unsigned long long>(bits & 0xffffffffffffu));
}

// "/proc/self/fd/N": the name under which the kernel reaches an open file,
// also one without a name of its own.
void proc_fd_path(int fd, char (&out)[32]) {
  std::snprintf(out, sizeof out, "/proc/self/fd/%d", fd);
}

// Whether a naming step runs with every signal blocked: when a watch must
// see it.
enum class Signals { kLeft, kBlocked };

Signals signals_for(TempNameWatch watch) {
  return watch != nullptr ? Signals::kBlocked : Signals::kLeft;
}

// Blocks every signal while it lives, when a watch must see each naming
// step: a signal then finds a name either unmade or registered.
class SignalsBlocked {
 public:
  explicit SignalsBlocked(Signals signals)
      : blocked_(signals == Signals::kBlocked) {
    if (blocked_) {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, &saved_);
    }
  }
  SignalsBlocked(const SignalsBlocked &) = delete;
  SignalsBlocked &operator=(const SignalsBlocked &) = delete;
  ~SignalsBlocked() {
    if (blocked_) {
      pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
  }

 private:
  bool blocked_;
  sigset_t saved_{};
};

// The digits after `prefix` at the start of `path`, as a descriptor; -1
// unless all that follows is 1 to 9 digits.
int descriptor_after(const char *path, const char *prefix) {
  const size_t len = std::strlen(prefix);
  if (std::strncmp(path, prefix, len) != 0) {
    return -1;
  }
  const char *digits = path + len;
  const size_t n = std::strspn(digits, "0123456789");
  if (n == 0 || n > 9 || digits[n] != '\0') {
    return -1;
  }
  int fd = 0;
  for (size_t i = 0; i < n; ++i) {
    fd = fd * 10 + (digits[i] - '0');
  }
  return fd;
}

}  // namespace

void remove_temp_name(int dir_fd, const char *name) {
  unlinkat(dir_fd, name, 0);
}

int descriptor_named(const char *path) {
  if (path == nullptr) {
    return -1;
  }
  if (std::strcmp(path, "/dev/stdin") == 0) {
    return STDIN_FILENO;
  }
  if (std::strcmp(path, "/dev/stdout") == 0) {
    return STDOUT_FILENO;
  }
  if (std::strcmp(path, "/dev/stderr") == 0) {
    return STDERR_FILENO;
  }
  const int fd = descriptor_after(path, "/dev/fd/");
  return fd >= 0 ? fd : descriptor_after(path, "/proc/self/fd/");
}

OutputFile::~OutputFile() {
  close_fd(fd_);
  if (temp_name_[0] != '\0') {
    const SignalsBlocked blocked(signals_for(watch_));
    remove_temp_name(dir_fd_, temp_name_);
    set_temp_name(TempName::kGone);
  }
  close_fd(dir_fd_);
}

corvane_status OutputFile::fail(OutputStep step) {
  if (failed_step_ == OutputStep::kNone) {
    failed_step_ = step;
    failed_errno_ = errno;
  }
  return CORVANE_ERR_IO;
}

void OutputFile::set_temp_name(TempName name) {
  if (name == TempName::kGone) {
    temp_name_[0] = '\0';
  }
  if (watch_ != nullptr) {
    watch_(dir_fd_, name == TempName::kGiven ? temp_name_ : nullptr);
  }
}

corvane_status OutputFile::open_descriptor(int fd) {
  if (fd == STDOUT_FILENO && std::fflush(stdout) != 0) {
    return fail(OutputStep::kOpen);
  }
  // Such as standard input named as the output: it stays as it is.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return fail(OutputStep::kReadOnly);
  }
  fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (fd_ < 0) {
    return fail(OutputStep::kOpen);
  }
  widen_pipe(fd_);
  return CORVANE_OK;
}

corvane_status OutputFile::open(const char *path) {
  if (path == nullptr) {
    errno = EFAULT;
    return fail(OutputStep::kCreate);
  }
  const int named = descriptor_named(path);
  if (named >= 0) {
    return open_descriptor(named);
  }
  const char *slash = std::strrchr(path, '/');
  base_ = slash != nullptr ? slash + 1 : path;
  char *dir = dir_path_;
  if (slash == nullptr) {
    std::memcpy(dir, ".", 2);
  } else {
    const size_t dir_len = slash == path ? 1 : size_t(slash - path);
    if (dir_len >= sizeof dir_path_) {
      errno = ENAMETOOLONG;
      return fail(OutputStep::kCreate);
    }
    std::memcpy(dir, path, dir_len);
    dir[dir_len] = '\0';
  }
  // A name ending in a slash names a directory, made or not.
  if (base_[0] == '\0') {
    errno = EISDIR;
    return fail(OutputStep::kCreate);
  }
  // A directory the caller may write and search but not read still takes
  // the file; it only cannot be synced.
  dir_fd_ = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  dir_syncable_ = dir_fd_ >= 0;
  if (dir_fd_ < 0 && errno == EACCES) {
    dir_fd_ = ::open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (dir_fd_ < 0) {
    return fail(OutputStep::kCreate);
  }
  // The name itself, a link not followed, held while it is judged: a
  // special file is written through that very file; a regular file, a link
  // (whatever it points to) or no file at all is replaced by name. Opening
  // with O_PATH changes nothing and tells a fifo's reader nothing.
  const int probe = openat(dir_fd_, base_, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (probe >= 0) {
    struct stat st;
    if (fstat(probe, &st) != 0) {
      close(probe);
      return fail(OutputStep::kOpen);
    }
    if (S_ISDIR(st.st_mode)) {
      close(probe);
      errno = EISDIR;
      return fail(OutputStep::kOpen);
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      return open_special(path, probe, st);
    }
    close(probe);
  } else if (errno != ENOENT) {
    return fail(OutputStep::kOpen);
  }
  return open_temporary() ? CORVANE_OK : fail(OutputStep::kCreate);
}

// Whether the special file `st` in the directory `dir` could have been put
// there by someone else to be handed the output: it belongs to another user
// (neither us nor root), and others than us may write the directory (its
// owner, its group or everyone; sticky or not). The kernel's
// fs.protected_fifos covers only fifos in sticky directories, and only
// where it is set.
bool OutputFile::planted(const struct stat &st, const struct stat &dir) {
  const uid_t me = geteuid();
  const bool others_write = (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
                            (dir.st_uid != me && dir.st_uid != 0);
  return others_write && st.st_uid != me && st.st_uid != 0;
}

// Opens for writing the special file that `probe` (an O_PATH descriptor of
// the name, which this closes) holds: through /proc, so that it is the file
// judged even if the name changes meanwhile; without /proc by name, and
// refused unless that is the same file.
corvane_status OutputFile::open_special(const char *path, int probe,
                                        const struct stat &st) {
  struct stat dir;
  if (fstat(dir_fd_, &dir) != 0) {
    close(probe);
    return fail(OutputStep::kOpen);
  }
  close_fd(dir_fd_);  // written through: no directory of its own
  if (planted(st, dir)) {
    close(probe);
    errno = EACCES;
    return fail(OutputStep::kPlanted);
  }
  char proc_path[32];
  proc_fd_path(probe, proc_path);
  int fd = ::open(proc_path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  bool same = true;
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    struct stat opened;
    same = fd < 0 || (fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev &&
                      opened.st_ino == st.st_ino);
  }
  close(probe);
  if (fd < 0) {
    return fail(OutputStep::kOpen);
  }
  if (!same) {
    close(fd);
    errno = EACCES;
    return fail(OutputStep::kPlanted);
  }
  fd_ = fd;
  return CORVANE_OK;
}

bool OutputFile::open_temporary() {
  const mode_t mode = mode_ == OutputMode::kPrivate ? 0600 : 0666;
  // Unnamed, a crash leaves nothing behind. It can be named later only
  // through /proc/self/fd (or AT_EMPTY_PATH, which needs a capability), so
  // check now that /proc shows it.
  fd_ = openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd_ >= 0) {
    char proc_path[32];
    proc_fd_path(fd_, proc_path);
    struct stat via_proc;
    struct stat direct;
    if (stat(proc_path, &via_proc) == 0 && fstat(fd_, &direct) == 0 &&
        via_proc.st_ino == direct.st_ino && via_proc.st_dev == direct.st_dev) {
      unnamed_ = true;
    } else {
      close_fd(fd_);
    }
  } else if (errno == EACCES || errno == EROFS) {
    return false;  // a named file could not be made there either
  }
  if (unnamed_) {
    return fchmod_private();
  }
  // A named file is made only when the first byte is to be written (or
  // at publish, for an empty output): until then nothing with a name lies
  // beside the output, also not after a SIGKILL.
  name_pending_ = true;
  return true;
}

bool OutputFile::create_named() {
  name_pending_ = false;
  const mode_t mode = mode_ == OutputMode::kPrivate ? 0600 : 0666;
  for (int i = 0; i < kTempAttempts; ++i) {
    make_temp_name(temp_name_, sizeof temp_name_);
    const SignalsBlocked blocked(signals_for(watch_));
    fd_ = openat(dir_fd_, temp_name_,
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      set_temp_name(TempName::kGiven);
      break;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  if (fd_ < 0) {
    temp_name_[0] = '\0';
    return false;
  }
  return fchmod_private();
}

// The umask may take more than a private file's mode leaves; a private
// file is its owner's to read, whatever the umask.
bool OutputFile::fchmod_private() {
  return mode_ != OutputMode::kPrivate || fchmod(fd_, 0600) == 0;
}

bool OutputFile::ready_to_write() { return !name_pending_ || create_named(); }

corvane_status OutputFile::append(const uint8_t *data, size_t len) {
  if (!ready_to_write()) {
    return fail(OutputStep::kCreate);
  }
  return write_all(fd_, data, len) ? CORVANE_OK : fail(OutputStep::kWrite);
}

corvane_status OutputFile::write_at(uint64_t offset, const uint8_t *data,
                                    size_t len) {
  if (written_through()) {
    errno = ESPIPE;
    return fail(OutputStep::kWrite);
  }
  if (!ready_to_write()) {
    return fail(OutputStep::kCreate);
  }
  return pwrite_all(fd_, offset, data, len) ? CORVANE_OK
                                            : fail(OutputStep::kWrite);
}

// Links the complete unnamed file at the output's name; where that name is
// taken, at a temporary name of its own that publish() renames over it.
// The descriptor is closed first, through a duplicate that keeps the file
// reachable, since some file systems report a failed write only at a close.
corvane_status OutputFile::link_in_place() {
  const int kept = fcntl(fd_, F_DUPFD_CLOEXEC, 3);
  if (kept < 0) {
    return fail(OutputStep::kPublish);
  }
  const int fd = fd_;
  fd_ = kept;
  if (close(fd) != 0) {
    return fail(OutputStep::kWrite);
  }
  char proc_path[32];
  proc_fd_path(kept, proc_path);
  const auto link_at = [&](const char *name) {
    return linkat(AT_FDCWD, proc_path, dir_fd_, name, AT_SYMLINK_FOLLOW) == 0 ||
           (errno == ENOENT &&
            linkat(kept, "", dir_fd_, name, AT_EMPTY_PATH) == 0);
  };
  if (link_at(base_)) {
    return CORVANE_OK;
  }
  if (errno != EEXIST) {
    return fail(OutputStep::kPublish);
  }
  if (existing_ == Existing::kKeep) {
    return fail(OutputStep::kExists);
  }
  for (int i = 0; i < kTempAttempts; ++i) {
    make_temp_name(temp_name_, sizeof temp_name_);
    const SignalsBlocked blocked(signals_for(watch_));
    if (link_at(temp_name_)) {
      set_temp_name(TempName::kGiven);
      return CORVANE_OK;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  temp_name_[0] = '\0';
  return fail(OutputStep::kPublish);
}

// Renames the named temporary file over the output's name; under
// Existing::kKeep only where no file is there, by the kernel's own check
// (a link where the file system has no RENAME_NOREPLACE), so that a file
// that appeared while this one was written is kept.
bool OutputFile::move_in_place() {
  if (existing_ == Existing::kReplace) {
    return renameat(dir_fd_, temp_name_, dir_fd_, base_) == 0;
  }
  if (renameat2(dir_fd_, temp_name_, dir_fd_, base_, RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL || linkat(dir_fd_, temp_name_, dir_fd_, base_, 0) != 0) {
    return false;
  }
  // In place; the temporary name goes as the destructor's would.
  remove_temp_name(dir_fd_, temp_name_);
  return true;
}

corvane_status OutputFile::publish() {
  if (written_through()) {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0 ? CORVANE_OK : fail(OutputStep::kWrite);
  }
  if (!ready_to_write()) {
    return fail(OutputStep::kCreate);
  }
  // The bytes are on disk before a name points at them: after a power loss
  // the output holds either its old content or the whole new one.
  if (fsync(fd_) != 0) {
    return fail(OutputStep::kWrite);
  }
  if (unnamed_) {
    const corvane_status linked = link_in_place();
    if (linked != CORVANE_OK) {
      return linked;
    }
    close_fd(fd_);
  } else {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
      return fail(OutputStep::kWrite);
    }
  }
  if (temp_name_[0] != '\0') {
    const SignalsBlocked blocked(signals_for(watch_));
    if (!move_in_place()) {
      return fail(errno == EEXIST && existing_ == Existing::kKeep
                      ? OutputStep::kExists
                      : OutputStep::kPublish);
    }
    set_temp_name(TempName::kGone);
  }
  // The name is durable only once the directory is; a file system that
  // cannot sync a directory says EINVAL.
  if (dir_syncable_ && fsync(dir_fd_) != 0 && errno != EINVAL) {
    return fail(OutputStep::kSyncDirectory);
  }
  return CORVANE_OK;
}

}  // namespace corvane
