// SPDX-License-Identifier: Apache-2.0
// Whole-file reads and checked writes for the file front end: one read into
// one malloc'd buffer, one write out of it, and no write failure taken for
// success.
#ifndef CORVANE_FRONTENDS_FILE_IO_H_
#define CORVANE_FRONTENDS_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "corvane.h"

namespace corvane {

// A malloc'd buffer owned for the length of one call: freed on every return
// path, and wiped first when it holds an opened message.
class CallBuffer {
 public:
  enum class Wipe { kNo, kYes };

  explicit CallBuffer(Wipe wipe = Wipe::kNo) : wipe_(wipe) {}
  CallBuffer(const CallBuffer &) = delete;
  CallBuffer &operator=(const CallBuffer &) = delete;
  ~CallBuffer();

  const uint8_t *data() const { return data_; }
  uint64_t size() const { return len_; }
  // Out-arguments for a call that hands this buffer a malloc'd result.
  uint8_t **out_data() { return &data_; }
  uint64_t *out_size() { return &len_; }

 private:
  uint8_t *data_ = nullptr;
  uint64_t len_ = 0;
  Wipe wipe_;
};

// Reads the whole regular file at `path` into `out` with one read; the file
// is closed again before this returns. Returns CORVANE_ERR_IO when `path` is
// null or the file cannot be opened, is not a regular file (a directory, a
// device, a pipe) or cannot be sized or fully read; CORVANE_ERR_INVALID when
// it holds fewer than `min_len` bytes (checked before anything is allocated);
// CORVANE_ERR_NOMEM.
[[nodiscard]] corvane_status read_whole_file(const char *path, size_t min_len,
                                             CallBuffer &out);

// Creates or truncates `path` and writes `len` bytes of `data` to it, checking
// the write, the flush and the close. Returns CORVANE_ERR_IO when `path` is
// null or cannot be created, or any of the three fails; then the output is
// removed if it is a regular file reached by `path` itself (a device, a pipe
// or the target of a symbolic link is left as it is).
[[nodiscard]] corvane_status write_whole_file(const char *path,
                                              const uint8_t *data, size_t len);

// Writes `len` bytes of `data` and one LF to standard output and flushes it.
// Returns CORVANE_ERR_IO when a write or the flush fails.
[[nodiscard]] corvane_status write_line_to_stdout(const uint8_t *data,
                                                  size_t len);

}  // namespace corvane

#endif  // CORVANE_FRONTENDS_FILE_IO_H_
