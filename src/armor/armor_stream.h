// SPDX-License-Identifier: Apache-2.0
// Armored text written in pieces, for an envelope too large to hold: the
// head from the armor's own writer, then the body as base64 lines.
#ifndef CORVANE_ARMOR_ARMOR_STREAM_H_
#define CORVANE_ARMOR_ARMOR_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "core/heap.h"
#include "corvane.h"

namespace corvane {

// Bytes that make whole lines of base64: 48 bytes, 64 characters.
inline constexpr size_t kLineBytes = 48;

// The lines of armored text before the body of the envelope whose header is
// `header` (the begin marker, the readable lines and the blank line), as
// corvane_armor writes them, into `*out` (`*out_len` characters, no
// terminator counted). CORVANE_ERR_NOMEM.
[[nodiscard]] corvane_status armor_head(const uint8_t *header, HeapText *out,
                                        size_t *out_len);

// The line after the body: the end marker and its LF.
[[nodiscard]] const char *armor_tail();

// Writes base64 text in lines of 64 characters, each ending in LF, from
// bytes given in pieces of any size: the same text base64_encode_lines
// writes for all the bytes at once.
class Base64Lines {
 public:
  // The most characters put() writes for `len` bytes.
  [[nodiscard]] static size_t max_chars(size_t len) {
    return (len + kLineBytes) / kLineBytes * 65;
  }
  // Writes to `out` the whole lines that `len` more bytes complete; keeps
  // the rest. Returns the characters written.
  size_t put(const uint8_t *data, size_t len, char *out);
  // Writes the last, shorter line (if any bytes are left) to `out`, room
  // for 65 characters. Returns the characters written.
  size_t finish(char *out);

 private:
  uint8_t pending_[kLineBytes] = {};
  size_t pending_len_ = 0;
};

}  // namespace corvane

#endif  // CORVANE_ARMOR_ARMOR_STREAM_H_
