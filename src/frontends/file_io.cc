// SPDX-License-Identifier: Apache-2.0
// Exact reads of an input file, and writes that move every byte.
#include "frontends/file_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane {
namespace {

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

void widen_pipe(int fd) {
  constexpr int kPipeLen = 1 << 20;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) &&
      fcntl(fd, F_GETPIPE_SZ) < kPipeLen) {
    (void)fcntl(fd, F_SETPIPE_SZ, kPipeLen);
  }
}

ByteSource ByteSource::of_descriptor(int fd) {
  widen_pipe(fd);
  ByteSource source(fd, nullptr, 0);
  source.start_ = lseek(fd, 0, SEEK_CUR);
  return source;
}

bool ByteSource::rewind() {
  if (reader_ != nullptr) {
    if (!reader_->rewind()) {
      return false;
    }
  } else if (fd_ < 0) {
    memory_ = memory_start_;
    memory_len_ = memory_start_len_;
  } else if (start_ < 0 || lseek(fd_, start_, SEEK_SET) != start_) {
    return false;
  }
  consumed_ = 0;
  return true;
}

corvane_status ByteSource::read_up_to(uint8_t *out, size_t len, size_t *got) {
  if (reader_ != nullptr) {
    const corvane_status status = reader_->read_up_to(out, len, got);
    consumed_ += *got;
    if (status != CORVANE_OK) {
      error_ = errno;
    }
    return status;
  }
  if (fd_ < 0) {
    *got = std::min(len, memory_len_);
    if (*got > 0) {
      std::memcpy(out, memory_, *got);
    }
    memory_ += *got;
    memory_len_ -= *got;
    consumed_ += *got;
    return CORVANE_OK;
  }
  size_t done = 0;
  while (done < len) {
    const ssize_t n = ::read(fd_, out + done, len - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      error_ = errno;
      consumed_ += done;
      *got = done;
      return CORVANE_ERR_IO;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  consumed_ += done;
  *got = done;
  return CORVANE_OK;
}

corvane_status ByteSource::read_exact(uint8_t *out, size_t len) {
  size_t got = 0;
  const corvane_status status = read_up_to(out, len, &got);
  if (status == CORVANE_OK && got != len) {
    error_ = ENODATA;
    errno = ENODATA;
    return CORVANE_ERR_IO;
  }
  return status;
}

bool write_all(int fd, const uint8_t *data, size_t len) {
  return move_all(len, [&](size_t done, size_t left) {
    return write(fd, data + done, left);
  });
}

void close_fd(int &fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

bool pread_all(int fd, uint64_t offset, uint8_t *out, size_t len) {
  errno = 0;
  const bool read = move_all(len, [&](size_t done, size_t left) {
    return pread(fd, out + done, left, static_cast<off_t>(offset + done));
  });
  if (!read && errno == 0) {
    errno = ENODATA;
  }
  return read;
}

bool pwrite_all(int fd, uint64_t offset, const uint8_t *data, size_t len) {
  return move_all(len, [&](size_t done, size_t left) {
    return pwrite(fd, data + done, left, static_cast<off_t>(offset + done));
  });
}

}  // namespace corvane
