// SPDX-License-Identifier: Apache-2.0
// Exact reads of an input file and outputs published whole or not at all.
#include "frontends/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace corvane {
namespace {

constexpr char kTempPrefix[] = ".crvn-";
constexpr int kTempAttempts = 64;

void close_fd(int &fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// Runs `step(done, left)`, a read or write of at most `left` bytes after the
// `done` already moved, until `len` bytes have moved. An interrupted step is
// run again; an error, or a step that moves nothing (the end of the file),
// fails.
template <typename Step>
[[nodiscard]] bool move_all(size_t len, Step step) {
  for (size_t done = 0; done < len;) {
    const ssize_t moved = step(done, len - done);
    if (moved < 0 && errno == EINTR) {
      continue;
    }
    if (moved <= 0) {
      return false;
    }
    done += static_cast<size_t>(moved);
  }
  return true;
}

[[nodiscard]] bool write_all(int fd, const uint8_t *data, size_t len) {
  return move_all(len, [&](size_t done, size_t left) {
    return write(fd, data + done, left);
  });
}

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

// Whether resolving `path` passes through a link of /proc that stands for an
// open file (a "magic link"): the kernel says so, as openat2 with
// RESOLVE_NO_MAGICLINKS refuses exactly those with ELOOP. A kernel without
// openat2 cannot tell, and the answer is no.
[[nodiscard]] bool through_open_file_link(const char *path) {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
  if (fd >= 0) {
    close(static_cast<int>(fd));
    return false;
  }
  return errno == ELOOP;
}

}  // namespace

// Both requests are valid states, which is all pthread_setcancelstate checks.
CancellationHeld::CancellationHeld() {
  (void)pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_);
}

CancellationHeld::~CancellationHeld() {
  (void)pthread_setcancelstate(previous_, nullptr);
}

InputFile::~InputFile() { close_fd(fd_); }

corvane_status InputFile::open(const char *path) {
  if (path == nullptr) {
    return CORVANE_ERR_IO;
  }
  // Opening a named pipe would wait for a writer forever: open without
  // blocking, check that it is a regular file, then make reads block.
  fd_ = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    return CORVANE_ERR_IO;
  }
  struct stat st;
  const int flags = fcntl(fd_, F_GETFL);
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close_fd(fd_);
    return CORVANE_ERR_IO;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  return CORVANE_OK;
}

corvane_status InputFile::read(uint8_t *out, size_t len) {
  return move_all(len,
                  [&](size_t done, size_t left) {
                    return ::read(fd_, out + done, left);
                  })
             ? CORVANE_OK
             : CORVANE_ERR_IO;
}

bool names_written_through(const char *path) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0 || S_ISDIR(st.st_mode)) {
    return false;
  }
  return !S_ISREG(st.st_mode) || through_open_file_link(path);
}

OutputFile::~OutputFile() {
  close_fd(fd_);
  if (temp_name_[0] != '\0') {
    unlinkat(dir_fd_, temp_name_, 0);
  }
  close_fd(dir_fd_);
}

corvane_status OutputFile::open(const char *path) {
  if (path == nullptr) {
    return CORVANE_ERR_IO;
  }
  // The kernel resolves the path, links and all, with its own checks (such
  // as fs.protected_symlinks); without O_CREAT or O_TRUNC the open changes
  // nothing. A special file is then written through; a regular file, or no
  // file at all, is replaced by name below.
  const int probe = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (probe >= 0) {
    struct stat st;
    if (fstat(probe, &st) != 0) {
      close(probe);
      return CORVANE_ERR_IO;
    }
    if (S_ISFIFO(st.st_mode)) {
      return open_pipe_checked(path, probe, st);
    }
    if (!S_ISREG(st.st_mode) || through_open_file_link(path)) {
      truncate_first_ = S_ISREG(st.st_mode);
      fd_ = probe;
      return CORVANE_OK;
    }
    close(probe);
  } else if (errno != ENOENT) {
    return CORVANE_ERR_IO;
  }

  const char *slash = std::strrchr(path, '/');
  base_ = slash != nullptr ? slash + 1 : path;
  if (base_[0] == '\0') {
    return CORVANE_ERR_IO;
  }
  char dir[PATH_MAX];
  if (slash == nullptr) {
    std::strcpy(dir, ".");
  } else {
    const size_t dir_len = slash == path ? 1 : size_t(slash - path);
    if (dir_len >= sizeof dir) {
      return CORVANE_ERR_IO;
    }
    std::memcpy(dir, path, dir_len);
    dir[dir_len] = '\0';
  }
  // A directory the caller may write and search but not read still takes
  // the file; it only cannot be synced.
  dir_fd_ = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  dir_syncable_ = dir_fd_ >= 0;
  if (dir_fd_ < 0 && errno == EACCES) {
    dir_fd_ = ::open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (dir_fd_ < 0) {
    return CORVANE_ERR_IO;
  }
  return open_temporary() ? CORVANE_OK : CORVANE_ERR_IO;
}

// The kernel refuses a named pipe that another user owns in a sticky
// directory such as /tmp (fs.protected_fifos) only to an open with O_CREAT:
// without it such a pipe, planted where the caller meant to put a file,
// would read the message. So the pipe is opened again as an open for writing
// always did; it has a reader by now, so this does not wait. It must be the
// pipe the probe opened: a name that changed in between is refused.
corvane_status OutputFile::open_pipe_checked(const char *path, int probe,
                                             const struct stat &probed) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, mode_);
  close(probe);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_dev != probed.st_dev ||
      st.st_ino != probed.st_ino) {
    if (fd >= 0) {
      close(fd);
    }
    return CORVANE_ERR_IO;
  }
  fd_ = fd;
  return CORVANE_OK;
}

bool OutputFile::open_temporary() {
  // Unnamed, a crash leaves nothing behind. It can be named later only
  // through /proc/self/fd (or AT_EMPTY_PATH, which needs a capability), so
  // check now that /proc shows it.
  fd_ = openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_);
  if (fd_ >= 0) {
    char proc_path[32];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd_);
    struct stat via_proc;
    struct stat direct;
    if (stat(proc_path, &via_proc) == 0 && fstat(fd_, &direct) == 0 &&
        via_proc.st_ino == direct.st_ino && via_proc.st_dev == direct.st_dev) {
      unnamed_ = true;
      return true;
    }
    close_fd(fd_);
  }
  for (int i = 0; i < kTempAttempts; ++i) {
    make_temp_name(temp_name_, sizeof temp_name_);
    fd_ = openat(dir_fd_, temp_name_,
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_);
    if (fd_ >= 0) {
      return true;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  temp_name_[0] = '\0';
  return false;
}

corvane_status OutputFile::append(const uint8_t *data, size_t len) {
  if (truncate_first_) {
    if (ftruncate(fd_, 0) != 0) {
      return CORVANE_ERR_IO;
    }
    truncate_first_ = false;
  }
  return write_all(fd_, data, len) ? CORVANE_OK : CORVANE_ERR_IO;
}

corvane_status OutputFile::write_at(uint64_t offset, const uint8_t *data,
                                    size_t len) {
  if (written_through()) {
    return CORVANE_ERR_IO;
  }
  return move_all(len,
                  [&](size_t done, size_t left) {
                    return pwrite(fd_, data + done, left,
                                  static_cast<off_t>(offset + done));
                  })
             ? CORVANE_OK
             : CORVANE_ERR_IO;
}

// Gives the complete unnamed file a temporary name beside the output, so
// that the close can be checked before anything at the output changes.
bool OutputFile::name_unnamed() {
  char proc_path[32];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd_);
  for (int i = 0; i < kTempAttempts; ++i) {
    make_temp_name(temp_name_, sizeof temp_name_);
    if (linkat(AT_FDCWD, proc_path, dir_fd_, temp_name_, AT_SYMLINK_FOLLOW) ==
            0 ||
        (errno == ENOENT &&
         linkat(fd_, "", dir_fd_, temp_name_, AT_EMPTY_PATH) == 0)) {
      return true;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  temp_name_[0] = '\0';
  return false;
}

corvane_status OutputFile::publish() {
  if (written_through()) {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0 ? CORVANE_OK : CORVANE_ERR_IO;
  }
  if (fsync(fd_) != 0 || (unnamed_ && !name_unnamed())) {
    return CORVANE_ERR_IO;
  }
  // Some file systems report a failed write only at the close.
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0 || renameat(dir_fd_, temp_name_, dir_fd_, base_) != 0) {
    return CORVANE_ERR_IO;
  }
  temp_name_[0] = '\0';
  // The rename is durable only once the directory is; a file system that
  // cannot sync a directory says EINVAL.
  if (dir_syncable_ && fsync(dir_fd_) != 0 && errno != EINVAL) {
    return CORVANE_ERR_IO;
  }
  return CORVANE_OK;
}

corvane_status write_line_to_stdout(const uint8_t *data, size_t len) {
  static const uint8_t kLineFeed = '\n';
  if (std::fflush(stdout) != 0) {
    return CORVANE_ERR_IO;
  }
  const int fd = fileno(stdout);
  return fd >= 0 && write_all(fd, data, len) && write_all(fd, &kLineFeed, 1)
             ? CORVANE_OK
             : CORVANE_ERR_IO;
}

}  // namespace corvane
