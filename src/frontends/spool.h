// SPDX-License-Identifier: Apache-2.0
// A private file without a name for ciphertext that waits for its header:
// it never has a name, so nothing of it outlives the process.
#ifndef CORVANE_FRONTENDS_SPOOL_H_
#define CORVANE_FRONTENDS_SPOOL_H_

#include <cstddef>
#include <cstdint>

#include "corvane.h"

namespace corvane {

class Spool {
 public:
  Spool() = default;
  Spool(const Spool &) = delete;
  Spool &operator=(const Spool &) = delete;
  ~Spool();

  // Makes the file (O_TMPFILE, mode 0600) in $TMPDIR, or /tmp when that is
  // not set. CORVANE_ERR_IO, with failed() and error() set, when it cannot
  // be made there: nothing falls back to memory.
  [[nodiscard]] corvane_status open();
  // The open spool, to read it as a ByteSource.
  [[nodiscard]] int fd() const { return fd_; }
  // The directory the spool is (or was to be) made in.
  [[nodiscard]] const char *dir() const { return dir_; }
  [[nodiscard]] corvane_status write_at(uint64_t offset, const uint8_t *data,
                                        size_t len);
  [[nodiscard]] corvane_status read_at(uint64_t offset, uint8_t *out,
                                       size_t len);
  // Whether a step of the spool failed, and its errno.
  [[nodiscard]] bool failed() const { return error_ != 0; }
  [[nodiscard]] int error() const { return error_; }

 private:
  [[nodiscard]] corvane_status fail();

  int fd_ = -1;
  const char *dir_ = "/tmp";
  int error_ = 0;
};

}  // namespace corvane

#endif  // CORVANE_FRONTENDS_SPOOL_H_
