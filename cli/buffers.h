// SPDX-License-Identifier: Apache-2.0
// The tool's buffer owners: a growable buffer of its own that wipes what it
// lets go of, and the owner of a buffer the library handed out.
#ifndef CORVANE_CLI_BUFFERS_H_
#define CORVANE_CLI_BUFFERS_H_

#include <cstddef>
#include <cstdint>

#include "core/heap.h"

namespace corvane::cli {

// A growable byte buffer that wipes every copy of its bytes it lets go of:
// messages and opened plaintexts are as secret as the passphrase.
class WipedBuffer {
 public:
  WipedBuffer() = default;
  WipedBuffer(const WipedBuffer &) = delete;
  WipedBuffer &operator=(const WipedBuffer &) = delete;
  ~WipedBuffer();

  uint8_t *data() { return data_; }
  [[nodiscard]] const uint8_t *data() const { return data_; }
  [[nodiscard]] size_t size() const { return size_; }
  void reserve(size_t capacity);
  void append(const void *bytes, size_t len);
  // Appends a zero byte that is not counted in size(), so the bytes can be
  // read as text.
  void terminate();
  // Wipes and frees what it holds.
  void clear();

 private:
  uint8_t *data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A buffer handed out by the library; Wipe::kYes for plaintexts and keys.
class LibraryBuffer {
 public:
  explicit LibraryBuffer(Wipe wipe) : wipe_(wipe) {}
  LibraryBuffer(const LibraryBuffer &) = delete;
  LibraryBuffer &operator=(const LibraryBuffer &) = delete;
  ~LibraryBuffer();

  uint8_t **out_bytes() { return &bytes_; }
  char **out_text() { return reinterpret_cast<char **>(&bytes_); }
  uint64_t *out_len() { return &len_; }
  [[nodiscard]] const uint8_t *data() const { return bytes_; }
  [[nodiscard]] uint64_t size() const { return len_; }
  // For text, whose length the library does not report.
  void measure_text();

 private:
  uint8_t *bytes_ = nullptr;
  uint64_t len_ = 0;
  Wipe wipe_;
};

}  // namespace corvane::cli

#endif  // CORVANE_CLI_BUFFERS_H_
