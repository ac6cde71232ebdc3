// Base64 codec. Both directions are table driven so that the hot loops are a
// few loads, ORs and one wide store per group: the encoder maps 12 input bits
// to two characters at once, the decoder maps each character straight to its
// bits already in output byte order.
#include "armor/base64.h"

#include <sys/mman.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace corvane {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two characters for each 12-bit value, first character in the low byte so
// that a little-endian store writes them in order.
constexpr std::array<uint16_t, 4096> make_pair_table() {
  std::array<uint16_t, 4096> table{};
  for (size_t v = 0; v < table.size(); ++v) {
    table[v] = static_cast<uint16_t>(static_cast<uint8_t>(kAlphabet[v >> 6]) |
                                     (static_cast<uint8_t>(kAlphabet[v & 63])
                                      << 8));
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
      t.at[pos][c] = s < 0 ? kInvalid
                           : place_sextet(static_cast<uint32_t>(s), pos);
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

}  // namespace

void *allocate_large(size_t n) {
  void *p = std::malloc(n);
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  if (p == nullptr || n < 2 * kHugePage) {
    return p;
  }
  // Only whole huge pages inside the buffer are marked; a refusal changes
  // nothing but speed.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) &
                         ~(kHugePage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHugePage - 1);
  madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
  return p;
}

void base64_encode_to(const uint8_t *data, size_t n, char *out) {
  size_t i = 0;
  // Six bytes to eight characters per step, from one eight-byte load.
  for (; n - i >= 8; i += 6, out += 8) {
    const uint64_t w = load_be64(data + i);
    store_u64(out, uint64_t{encode_group(static_cast<uint32_t>(w >> 40))} |
                       (uint64_t{encode_group(
                            static_cast<uint32_t>(w >> 16) & 0xffffff)}
                        << 32));
  }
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
  constexpr size_t kLineBytes = 48;  // 64 characters
  size_t i = 0;
  for (; n - i > kLineBytes; i += kLineBytes) {
    base64_encode_to(data + i, kLineBytes, out);
    out += 64;
    *out++ = '\n';
  }
  if (n - i == 0) {
    return out;
  }
  base64_encode_to(data + i, n - i, out);
  out += base64_encoded_len(n - i);
  *out++ = '\n';
  return out;
}

HeapText base64_encode(const uint8_t *data, size_t n) {
  if (n > kBase64MaxInput) {
    return nullptr;
  }
  const size_t text_len = base64_encoded_len(n);
  HeapText text(static_cast<char *>(allocate_large(text_len + 1)));
  if (!text) {
    return nullptr;
  }
  base64_encode_to(data, n, text.get());
  text[text_len] = '\0';
  return text;
}

HeapBytes base64_decode(const char *text, size_t text_len, size_t *out_len) {
  if (text_len % 4 != 0) {
    return nullptr;
  }
  // Each of the last two characters counts as padding on its own.
  size_t pad = 0;
  if (text_len >= 2) {
    pad = (text[text_len - 1] == '=') + (text[text_len - 2] == '=');
  }
  const size_t groups = text_len / 4;
  const size_t len = 3 * groups - pad;
  HeapBytes out(static_cast<uint8_t *>(allocate_large(len + 1)));
  if (!out) {
    return nullptr;
  }
  if (groups == 0) {
    *out_len = 0;
    return out;
  }
  const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
  uint8_t *dst = out.get();
  // Every group but the last is stored with wider writes whose spare bytes
  // the next group overwrites; the last group, whose length depends on the
  // padding, is written byte by byte. Four groups per step end their second
  // store three bytes short of the last group's start.
  const size_t body_groups = groups - 1;
  size_t g = 0;
  for (; body_groups - g >= 4; g += 4, in += 16, dst += 12) {
    const uint32_t v0 = decode_group(in[0], in[1], in[2], in[3]);
    const uint32_t v1 = decode_group(in[4], in[5], in[6], in[7]);
    const uint32_t v2 = decode_group(in[8], in[9], in[10], in[11]);
    const uint32_t v3 = decode_group(in[12], in[13], in[14], in[15]);
    if ((v0 | v1 | v2 | v3) & kInvalid) {
      return nullptr;
    }
    store_u64(dst, uint64_t{v0} | (uint64_t{v1} << 24) | (uint64_t{v2} << 48));
    const uint32_t rest = (v2 >> 16) | (v3 << 8);
    std::memcpy(dst + 8, &rest, sizeof rest);
  }
  for (; g < body_groups; ++g, in += 4, dst += 3) {
    const uint32_t v = decode_group(in[0], in[1], in[2], in[3]);
    if (v & kInvalid) {
      return nullptr;
    }
    std::memcpy(dst, &v, sizeof v);
  }
  const uint32_t v = decode_group(in[0], in[1], in[2], in[3]);
  if (v & kInvalid) {
    return nullptr;
  }
  const size_t last = len - 3 * body_groups;
  for (size_t k = 0; k < last; ++k) {
    dst[k] = static_cast<uint8_t>(v >> (8 * k));
  }
  *out_len = len;
  return out;
}

}  // namespace corvane
