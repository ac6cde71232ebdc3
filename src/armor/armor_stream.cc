// SPDX-License-Identifier: Apache-2.0
// The armored text of an envelope written in pieces.
#include "armor/armor_stream.h"

#include <algorithm>
#include <cstring>

#include "armor/base64.h"
#include "core/envelope_record.h"

namespace corvane {

corvane_status armor_head(const uint8_t *header, HeapText *out,
                          size_t *out_len) {
  // The armor's own writer, given the header alone, writes the head this
  // envelope's text has: the readable lines come from the header, and the
  // body follows the first blank line.
  HeapText text;
  const corvane_status status =
      corvane_armor(header, kHeaderSize, text.out_data());
  if (status != CORVANE_OK) {
    return status;
  }
  const char *blank = std::strstr(text.data(), "\n\n");
  if (blank == nullptr) {
    return CORVANE_ERR_INVALID;
  }
  *out_len = static_cast<size_t>(blank - text.data()) + 2;
  *out = std::move(text);
  return CORVANE_OK;
}

const char *armor_tail() { return CORVANE_ARMOR_END "\n"; }

size_t Base64Lines::put(const uint8_t *data, size_t len, char *out) {
  if (len == 0) {
    return 0;
  }
  char *at = out;
  if (pending_len_ > 0) {
    const size_t take = std::min(len, kLineBytes - pending_len_);
    std::memcpy(pending_ + pending_len_, data, take);
    pending_len_ += take;
    data += take;
    len -= take;
    if (pending_len_ < kLineBytes) {
      return 0;
    }
    at = base64_encode_lines(pending_, kLineBytes, at);
    pending_len_ = 0;
  }
  const size_t whole = len / kLineBytes * kLineBytes;
  at = base64_encode_lines(data, whole, at);
  pending_len_ = len - whole;
  std::memcpy(pending_, data + whole, pending_len_);
  return static_cast<size_t>(at - out);
}

size_t Base64Lines::finish(char *out) {
  char *end = base64_encode_lines(pending_, pending_len_, out);
  pending_len_ = 0;
  return static_cast<size_t>(end - out);
}

}  // namespace corvane
