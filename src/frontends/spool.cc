// SPDX-License-Identifier: Apache-2.0
// The unnamed spool file in $TMPDIR.
#include "frontends/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "frontends/file_io.h"

namespace corvane {

// Holds one descriptor from open() through positioned reads and writes until the destructor closes
// it; a failing call goes through fail(), which keeps its errno for the caller.
Spool::~Spool() { close_fd(fd_); }

corvane_status Spool::fail() {
  // A zero errno becomes EIO, because failed() reads a zero error_ as no failure.
  error_ = errno != 0 ? errno : EIO;
  return CORVANE_ERR_IO;
}

corvane_status Spool::open() {
  const char *dir = std::getenv("TMPDIR");
  if (dir != nullptr && dir[0] != '\0') {
    dir_ = dir;
  }
  fd_ = ::open(dir_, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  return fd_ >= 0 ? CORVANE_OK : fail();
}

corvane_status Spool::write_at(uint64_t offset, const uint8_t *data,
                               size_t len) {
  return pwrite_all(fd_, offset, data, len) ? CORVANE_OK : fail();
}

corvane_status Spool::read_at(uint64_t offset, uint8_t *out, size_t len) {
  return pread_all(fd_, offset, out, len) ? CORVANE_OK : fail();
}

}  // namespace corvane
