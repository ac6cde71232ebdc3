// SPDX-License-Identifier: Apache-2.0
// The body of an armored block decoded incrementally, by the reader's rules:
// the one decoder of armored text, under corvane_dearmor and the search.
#ifndef CORVANE_ARMOR_ARMOR_READER_H_
#define CORVANE_ARMOR_ARMOR_READER_H_

#include <cstddef>
#include <cstdint>

#include "core/heap.h"
#include "corvane.h"

namespace corvane {

// Decodes a body given in consecutive pieces of any length to what it
// decodes to whole: the alphabet and '=' kept, every other byte dropped,
// the last group held back until the body's end says whether it is padded.
// A piece of whole lines of 64 characters and their LF (or CR LF), as the
// armor's writer writes them, is decoded where it lies; any other through a
// scratch copy of what is kept, made on first need.
class ArmorBodyDecoder {
 public:
  // The most bytes feed() writes for a piece of `len` characters.
  static constexpr size_t max_out(size_t len) {
    return (len + kHeldMax) / 4 * 3 + 3;
  }
  // 65 or 66 when the `len` characters at `body` start with a whole line of
  // 64 characters and its LF or CR LF; 0 otherwise.
  static size_t line_stride(const char *body, size_t len);

  // Starts a body, whose lines are `stride` characters apart (line_stride;
  // 0 when they are not all alike).
  void start(size_t stride);
  // Decodes the next `len` characters into `out` (room for max_out(len)
  // bytes), `*out_len` the bytes written. CORVANE_ERR_INVALID when a group
  // does not decode; CORVANE_ERR_NOMEM.
  [[nodiscard]] corvane_status feed(const char *text, size_t len, uint8_t *out,
                                    size_t *out_len);
  // After the last piece: the held group into `out` (room for 3 bytes).
  // CORVANE_ERR_INVALID when the kept characters are no multiple of 4 or the
  // last group does not decode.
  [[nodiscard]] corvane_status finish(uint8_t *out, size_t *out_len);
  // The characters kept so far.
  [[nodiscard]] uint64_t kept() const { return kept_; }

 private:
  static constexpr size_t kHeldMax = 4;

  char held_[kHeldMax] = {};  // kept characters not decoded yet
  size_t held_len_ = 0;
  size_t stride_ = 0;
  uint64_t kept_ = 0;
  HeapText scratch_;
};

}  // namespace corvane

#endif  // CORVANE_ARMOR_ARMOR_READER_H_
