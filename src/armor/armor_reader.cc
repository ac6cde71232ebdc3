// SPDX-License-Identifier: Apache-2.0
// The incremental decoder of an armored block's body.
#include "armor/armor_reader.h"

#include <cstring>

#include "armor/base64.h"

namespace corvane {

size_t ArmorBodyDecoder::line_stride(const char *body, size_t len) {
  if (len > 65 && body[64] == '\n') {
    return 65;
  }
  return len > 66 && body[64] == '\r' && body[65] == '\n' ? 66 : 0;
}

void ArmorBodyDecoder::start(size_t stride) {
  held_len_ = 0;
  stride_ = stride;
  kept_ = 0;
}

corvane_status ArmorBodyDecoder::feed(const char *text, size_t len,
                                      uint8_t *out, size_t *out_len) {
  *out_len = 0;
  if (len == 0) {
    return CORVANE_OK;
  }
  // Whole lines after a held group: decoded where they lie, the last
  // line's last group held in turn.
  const size_t lines = stride_ != 0 && len % stride_ == 0 ? len / stride_ : 0;
  size_t held_out = 0;
  if (lines > 0 && held_len_ == kHeldMax &&
      base64_decode_groups(held_, 1, false, out, &held_out) &&
      base64_decode_full_lines(text, lines, stride_, out + held_out)) {
    std::memcpy(held_, text + (lines - 1) * stride_ + 60, kHeldMax);
    *out_len = held_out + lines * 48 - 3;
    // The held group's three bytes were written; the last line's are not.
    kept_ += lines * 64;
    return CORVANE_OK;
  }
  if (scratch_.size() < held_len_ + len) {
    scratch_ = allocate_text(held_len_ + len);
    if (!scratch_) {
      return CORVANE_ERR_NOMEM;
    }
  }
  char *kept_chars = scratch_.data();
  std::memcpy(kept_chars, held_, held_len_);
  const size_t added = copy_base64_chars(text, len, kept_chars + held_len_);
  const size_t kept = held_len_ + added;
  kept_ += added;
  // Every whole group but the last is decoded; the rest waits.
  const size_t groups = kept >= 1 ? (kept - 1) / 4 : 0;
  held_len_ = kept - 4 * groups;
  std::memcpy(held_, kept_chars + 4 * groups, held_len_);
  return base64_decode_groups(kept_chars, groups, false, out, out_len)
             ? CORVANE_OK
             : CORVANE_ERR_INVALID;
}

corvane_status ArmorBodyDecoder::finish(uint8_t *out, size_t *out_len) {
  *out_len = 0;
  if (held_len_ == 0) {
    return CORVANE_OK;
  }
  if (held_len_ % 4 != 0 ||
      !base64_decode_groups(held_, held_len_ / 4, true, out, out_len)) {
    return CORVANE_ERR_INVALID;
  }
  held_len_ = 0;
  return CORVANE_OK;
}

}  // namespace corvane
