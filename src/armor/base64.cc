// SPDX-License-Identifier: Apache-2.0
// Base64 codec. Both directions are table driven so that the hot loops are a
// few loads, ORs and one wide store per group: the encoder maps 12 input bits
// to two characters at once, the decoder maps each character straight to its
// bits already in output byte order.
#include "armor/base64.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace corvane {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two characters for each 12-bit value, first character in the low byte so
// that a little-endian store writes them in order.
constexpr std::array<uint16_t, 4096> make_pair_table() {
  std::array<uint16_t, 4096> table{};
  for (size_t v = 0; v < table.size(); ++v) {
    table[v] =
        static_cast<uint16_t>(static_cast<uint8_t>(kAlphabet[v >> 6]) |
                              (static_cast<uint8_t>(kAlphabet[v & 63]) << 8));
  }
  return table;
}
constexpr std::array<uint16_t, 4096> kPairs = make_pair_table();

// Set in every decoding-table entry of a byte outside the alphabet and '=';
// one test of the OR of a group's four entries finds any of them.
constexpr uint32_t kInvalid = uint32_t{1} << 31;

constexpr int sextet_of(unsigned c) {
  if (c >= 'A' && c <= 'Z') {
    return static_cast<int>(c - 'A');
  }
  if (c >= 'a' && c <= 'z') {
    return static_cast<int>(c - 'a' + 26);
  }
  if (c >= '0' && c <= '9') {
    return static_cast<int>(c - '0' + 52);
  }
  if (c == '+') {
    return 62;
  }
  if (c == '/') {
    return 63;
  }
  if (c == '=') {
    return 0;
  }
  return -1;
}

// The bits a character contributes at position `pos` (0-3) of its group,
// laid out as the group's three output bytes in a little-endian word: byte 0
// of the word is the first output byte.
constexpr uint32_t place_sextet(uint32_t s, int pos) {
  switch (pos) {
    case 0:
      return s << 2;
    case 1:
      return (s >> 4) | ((s & 15) << 12);
    case 2:
      return ((s >> 2) << 8) | ((s & 3) << 22);
    default:
      return s << 16;
  }
}

struct DecodeTables {
  std::array<std::array<uint32_t, 256>, 4> at;
};

constexpr DecodeTables make_decode_tables() {
  DecodeTables t{};
  for (int pos = 0; pos < 4; ++pos) {
    for (unsigned c = 0; c < 256; ++c) {
      const int s = sextet_of(c);
      t.at[pos][c] =
          s < 0 ? kInvalid : place_sextet(static_cast<uint32_t>(s), pos);
    }
  }
  return t;
}
constexpr DecodeTables kDecode = make_decode_tables();

inline uint64_t load_be64(const uint8_t *p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return __builtin_bswap64(w);
}

inline void store_u64(void *p, uint64_t w) { std::memcpy(p, &w, sizeof w); }

// Four characters of one 24-bit group.
inline uint32_t encode_group(uint32_t v) {
  return uint32_t{kPairs[v >> 12]} | (uint32_t{kPairs[v & 0xfff]} << 16);
}

// The group's bits as three output bytes in a little-endian word, with
// kInvalid set if any character is outside the table.
inline uint32_t decode_group(size_t c0, size_t c1, size_t c2, size_t c3) {
  return kDecode.at[0][c0] | kDecode.at[1][c1] | kDecode.at[2][c2] |
         kDecode.at[3][c3];
}

// Decodes four groups into exactly the 12 bytes at `dst`, with two stores,
// and returns the OR of the groups' table words: kInvalid is set in it if any
// character is outside the table, and then the bytes written are garbage.
inline uint32_t decode_four_groups(const unsigned char *in, uint8_t *dst) {
  const uint32_t v0 = decode_group(in[0], in[1], in[2], in[3]);
  const uint32_t v1 = decode_group(in[4], in[5], in[6], in[7]);
  const uint32_t v2 = decode_group(in[8], in[9], in[10], in[11]);
  const uint32_t v3 = decode_group(in[12], in[13], in[14], in[15]);
  store_u64(dst, uint64_t{v0} | (uint64_t{v1} << 24) | (uint64_t{v2} << 48));
  const uint32_t rest = (v2 >> 16) | (v3 << 8);
  std::memcpy(dst + 8, &rest, sizeof rest);
  return v0 | v1 | v2 | v3;
}

// Decodes `groups` whole groups into 3 * groups bytes at `dst`, returning
// the OR of their table words as decode_four_groups does. The last store
// may write one byte past the groups, which the caller's final group then
// overwrites.
uint32_t decode_groups(const unsigned char *in, size_t groups, uint8_t *dst) {
  uint32_t seen = 0;
  size_t g = 0;
  for (; groups - g >= 4; g += 4, in += 16, dst += 12) {
    seen |= decode_four_groups(in, dst);
  }
  for (; g < groups; ++g, in += 4, dst += 3) {
    const uint32_t v = decode_group(in[0], in[1], in[2], in[3]);
    std::memcpy(dst, &v, sizeof v);
    seen |= v;
  }
  return seen;
}

// Decodes the text's last group, writing only the `n` (1 to 3) bytes that
// still fit in the output; returns its table word.
uint32_t decode_final_group(const unsigned char *in, size_t n, uint8_t *dst) {
  const uint32_t v = decode_group(in[0], in[1], in[2], in[3]);
  for (size_t k = 0; k < n; ++k) {
    dst[k] = static_cast<uint8_t>(v >> (8 * k));
  }
  return v;
}

// Padding of a text that ends in these two characters: each '=' counts on
// its own, the second-to-last even when the last is not '='.
size_t padding(unsigned char second_last, unsigned char last) {
  return size_t{second_last == '='} + size_t{last == '='};
}

// Encodes `steps` runs of six bytes into eight characters each, every run
// from one eight-byte load: two bytes after the last run must be readable.
void encode_six_byte_steps(const uint8_t *data, size_t steps, char *out) {
  for (size_t s = 0; s < steps; ++s, data += 6, out += 8) {
    const uint64_t w = load_be64(data);
    store_u64(
        out,
        uint64_t{encode_group(static_cast<uint32_t>(w >> 40))} |
            (uint64_t{encode_group(static_cast<uint32_t>(w >> 16) & 0xffffff)}
             << 32));
  }
}

}  // namespace

void base64_encode_to(const uint8_t *data, size_t n, char *out) {
  const size_t steps = n >= 8 ? (n - 2) / 6 : 0;
  encode_six_byte_steps(data, steps, out);
  size_t i = 6 * steps;
  out += 8 * steps;
  for (; n - i >= 3; i += 3, out += 4) {
    const uint32_t g = encode_group((uint32_t{data[i]} << 16) |
                                    (uint32_t{data[i + 1]} << 8) | data[i + 2]);
    std::memcpy(out, &g, sizeof g);
  }
  if (n - i == 0) {
    return;
  }
  const uint32_t b1 = n - i == 2 ? data[i + 1] : 0;
  const uint32_t v = (uint32_t{data[i]} << 16) | (b1 << 8);
  out[0] = kAlphabet[v >> 18];
  out[1] = kAlphabet[(v >> 12) & 63];
  out[2] = n - i == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  out[3] = '=';
}

char *base64_encode_lines(const uint8_t *data, size_t n, char *out) {
  constexpr size_t kLineBytes = kLineChars / 4 * 3;
  size_t i = 0;
  // A line with at least two more bytes after it is eight wide steps.
  for (; n - i >= kLineBytes + 2; i += kLineBytes) {
    encode_six_byte_steps(data + i, kLineBytes / 6, out);
    out += kLineChars;
    *out++ = '\n';
  }
  for (; n - i > 0; i += std::min(n - i, kLineBytes)) {
    const size_t run = std::min(n - i, kLineBytes);
    base64_encode_to(data + i, run, out);
    out += base64_encoded_len(run);
    *out++ = '\n';
  }
  return out;
}

HeapText base64_encode(const uint8_t *data, size_t n) {
  if (n > kBase64MaxInput) {
    return nullptr;
  }
  const size_t text_len = base64_encoded_len(n);
  HeapText text = allocate_text(text_len + 1);
  if (!text) {
    return nullptr;
  }
  base64_encode_to(data, n, text.get());
  text[text_len] = '\0';
  return text;
}

size_t copy_base64_chars(const char *text, size_t text_len, char *out) {
  size_t kept = 0;
  for (size_t i = 0; i < text_len; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    out[kept] = static_cast<char>(c);
    kept += (kDecode.at[0][c] & kInvalid) == 0;
  }
  return kept;
}

corvane_status base64_decode(const char *text, size_t text_len, HeapBytes *out,
                             size_t *out_len) {
  if (text_len % 4 != 0) {
    return CORVANE_ERR_INVALID;
  }
  const size_t pad =
      text_len >= 2 ? padding(text[text_len - 2], text[text_len - 1]) : 0;
  const size_t groups = text_len / 4;
  const size_t len = 3 * groups - pad;
  HeapBytes bytes = allocate_bytes(len + 1);
  if (!bytes) {
    return CORVANE_ERR_NOMEM;
  }
  if (groups > 0) {
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    const size_t last = groups - 1;
    // In this order: the final group overwrites what the others spill.
    uint32_t seen = decode_groups(in, last, bytes.get());
    seen |= decode_final_group(in + 4 * last, 3 - pad, bytes.get() + 3 * last);
    if (seen & kInvalid) {
      return CORVANE_ERR_INVALID;
    }
  }
  *out = std::move(bytes);
  *out_len = len;
  return CORVANE_OK;
}

bool base64_decode_groups(const char *chars, size_t groups, bool last,
                          uint8_t *out, size_t *out_len) {
  if (groups == 0) {
    *out_len = 0;
    return true;
  }
  const auto *in = reinterpret_cast<const unsigned char *>(chars);
  const size_t final_group = groups - 1;
  const size_t pad = last ? padding(in[4 * groups - 2], in[4 * groups - 1]) : 0;
  // In this order: the final group overwrites what the others spill.
  uint32_t seen = decode_groups(in, final_group, out);
  seen |=
      decode_final_group(in + 4 * final_group, 3 - pad, out + 3 * final_group);
  *out_len = 3 * groups - pad;
  return (seen & kInvalid) == 0;
}

bool base64_decode_full_lines(const char *text, size_t lines, size_t stride,
                              uint8_t *out) {
  const auto *in = reinterpret_cast<const unsigned char *>(text);
  uint32_t seen = 0;
  bool ends_ok = true;
  for (size_t line = 0; line < lines; ++line, in += stride, out += 48) {
    ends_ok &= in[stride - 1] == '\n' &&
               (stride == kLineChars + 1 || in[kLineChars] == '\r');
    seen |= decode_four_groups(in, out) |
            decode_four_groups(in + 16, out + 12) |
            decode_four_groups(in + 32, out + 24) |
            decode_four_groups(in + 48, out + 36);
  }
  return ends_ok && (seen & kInvalid) == 0;
}

corvane_status base64_decode_lines(const char *body, size_t body_len,
                                   HeapBytes *out, size_t *out_len) {
  // The line end the first full line has, LF or CR LF, is expected of all.
  size_t stride = 0;
  if (body_len > kLineChars && body[kLineChars] == '\n') {
    stride = kLineChars + 1;
  } else if (body_len > kLineChars + 1 && body[kLineChars] == '\r' &&
             body[kLineChars + 1] == '\n') {
    stride = kLineChars + 2;
  }
  const size_t full_lines = stride == 0 ? 0 : body_len / stride;
  const auto *tail =
      reinterpret_cast<const unsigned char *>(body + full_lines * stride);
  size_t tail_len = body_len - full_lines * stride;
  if (tail_len > 0 && tail[tail_len - 1] == '\n') {
    --tail_len;
  }
  if (tail_len > 0 && tail[tail_len - 1] == '\r') {
    --tail_len;
  }
  if (tail_len % 4 != 0) {
    return CORVANE_ERR_INVALID;
  }
  const size_t groups = full_lines * (kLineChars / 4) + tail_len / 4;
  size_t pad = 0;
  if (tail_len > 0) {
    pad = padding(tail[tail_len - 2], tail[tail_len - 1]);
  } else if (full_lines > 0) {
    const char *line = body + (full_lines - 1) * stride;
    pad = padding(line[kLineChars - 2], line[kLineChars - 1]);
  }
  const size_t len = 3 * groups - pad;
  HeapBytes bytes = allocate_bytes(len + 1);
  if (!bytes) {
    return CORVANE_ERR_NOMEM;
  }
  if (groups == 0) {
    *out = std::move(bytes);
    *out_len = 0;
    return CORVANE_OK;
  }
  // Whole lines first; the final group, which may be short, ends the tail
  // or, without a tail, the last full line.
  const size_t whole_lines = tail_len > 0 ? full_lines : full_lines - 1;
  const auto *line_start = reinterpret_cast<const unsigned char *>(body);
  auto line_ends_ok = [&](size_t line) {
    const unsigned char *end = line_start + line * stride + kLineChars;
    return end[stride - kLineChars - 1] == '\n' &&
           (stride == kLineChars + 1 || end[0] == '\r');
  };
  bool ends_ok =
      base64_decode_full_lines(body, whole_lines, stride, bytes.get());
  uint32_t seen = 0;
  uint8_t *dst = bytes.get() + whole_lines * (3 * kLineChars / 4);
  if (tail_len == 0) {
    ends_ok &= line_ends_ok(whole_lines);
  }
  const unsigned char *run =
      tail_len > 0 ? tail : line_start + whole_lines * stride;
  const size_t run_groups = (tail_len > 0 ? tail_len : kLineChars) / 4;
  seen |= decode_groups(run, run_groups - 1, dst);
  seen |= decode_final_group(run + 4 * (run_groups - 1), 3 - pad,
                             dst + 3 * (run_groups - 1));
  if (!ends_ok || (seen & kInvalid)) {
    return CORVANE_ERR_INVALID;
  }
  *out = std::move(bytes);
  *out_len = len;
  return CORVANE_OK;
}

}  // namespace corvane
