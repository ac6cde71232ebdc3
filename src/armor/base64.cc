// SPDX-License-Identifier: Apache-2.0
// Base64 codec. Both directions are table driven so that the hot loops are a
// few loads, ORs and one wide store per group: the encoder maps 12 input bits
// to two characters at once, the decoder maps each character straight to its
// bits already in output byte order. The two loops that carry armored text,
// whole lines each way, also come in SSSE3 and AVX2 forms, picked once at run
// time so that the library itself still runs on any x86-64; the table-driven
// loops stay as the fallback and as the reference the others must match.
#include "armor/base64.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#define CORVANE_BASE64_X86 1
#define CORVANE_TARGET_SSSE3 __attribute__((target("ssse3")))
#define CORVANE_TARGET_AVX2 __attribute__((target("avx2")))
#endif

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

// Bytes in a whole line of text.
constexpr size_t kLineBytes = kLineChars / 4 * 3;

// Writes the line of the last 1 to 48 bytes, if any.
char *encode_short_line(const uint8_t *data, size_t n, char *out) {
  if (n == 0) {
    return out;
  }
  base64_encode_to(data, n, out);
  out += base64_encoded_len(n);
  *out++ = '\n';
  return out;
}

char *encode_lines_scalar(const uint8_t *data, size_t n, char *out) {
  size_t i = 0;
  // A line with at least two more bytes after it is eight wide steps.
  for (; n - i >= kLineBytes + 2; i += kLineBytes) {
    encode_six_byte_steps(data + i, kLineBytes / 6, out);
    out += kLineChars;
    *out++ = '\n';
  }
  for (; n - i > 0; i += std::min(n - i, kLineBytes)) {
    out = encode_short_line(data + i, std::min(n - i, kLineBytes), out);
  }
  return out;
}

// Decodes one whole line's 64 characters into its 48 bytes and returns the
// OR of its table words.
inline uint32_t decode_line(const unsigned char *in, uint8_t *out) {
  return decode_four_groups(in, out) | decode_four_groups(in + 16, out + 12) |
         decode_four_groups(in + 32, out + 24) |
         decode_four_groups(in + 48, out + 36);
}

inline bool line_end_ok(const unsigned char *line, size_t stride) {
  return line[stride - 1] == '\n' &&
         (stride == kLineChars + 1 || line[kLineChars] == '\r');
}

bool decode_full_lines_scalar(const char *text, size_t lines, size_t stride,
                              uint8_t *out) {
  const auto *in = reinterpret_cast<const unsigned char *>(text);
  uint32_t seen = 0;
  bool ends_ok = true;
  for (size_t line = 0; line < lines; ++line, in += stride, out += kLineBytes) {
    ends_ok &= line_end_ok(in, stride);
    seen |= decode_line(in, out);
  }
  return ends_ok && (seen & kInvalid) == 0;
}

#ifdef CORVANE_BASE64_X86
// The vector forms follow one plan at either width. Encoding spreads each
// three bytes over four byte lanes, moves each sextet to the bottom of its
// lane with two multiplies, and turns sextets into characters by adding an
// offset looked up from the sextet's range. Decoding classifies each
// character by its two nibbles, so one AND finds any byte outside the
// alphabet, adds the offset its high nibble selects, and packs four sextets
// into three bytes with two multiply-adds and a shuffle. '=' counts as
// outside the alphabet here: a line holding one, or any other stray byte,
// goes through decode_line, which reads '=' as zero bits and gives the
// reference's exact bytes and verdict.

// Shuffle that spreads bytes 0-11 of a 16-byte lane, as 1 0 2 1 per group
// of three, for the multiplies; `at` 4 takes bytes 4-15 instead.
#define CORVANE_SPREAD(at)                                                   \
  (at) + 1, (at) + 0, (at) + 2, (at) + 1, (at) + 4, (at) + 3, (at) + 5,      \
      (at) + 4, (at) + 7, (at) + 6, (at) + 8, (at) + 7, (at) + 10, (at) + 9, \
      (at) + 11, (at) + 10
// Offset from a sextet to its character, by range: index 13 for A-Z, 0 for
// a-z, 1-10 for 0-9, 11 for '+', 12 for '/'.
#define CORVANE_ENCODE_SHIFTS                                           \
  'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, \
      '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0
// Class bits of a character's low nibble and of its high nibble: a byte is
// in the alphabet exactly when the two share none.
#define CORVANE_LOW_NIBBLE_CLASS                                          \
  0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, \
      0x1B, 0x1B, 0x1B, 0x1A
#define CORVANE_HIGH_NIBBLE_CLASS                                         \
  0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, \
      0x10, 0x10, 0x10, 0x10
// Offset from a character to its sextet by high nibble; '/' is moved to
// index 1 so that it parts from '+'.
#define CORVANE_DECODE_SHIFTS \
  0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0
// The three bytes of each four-byte lane after the multiply-adds, in order.
#define CORVANE_PACK 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1

CORVANE_TARGET_SSSE3 inline __m128i ssse3_encode(__m128i in, __m128i spread) {
  in = _mm_shuffle_epi8(in, spread);
  const __m128i t0 = _mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00));
  const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
  const __m128i t2 = _mm_and_si128(in, _mm_set1_epi32(0x003f03f0));
  const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
  const __m128i sextets = _mm_or_si128(t1, t3);
  __m128i range = _mm_subs_epu8(sextets, _mm_set1_epi8(51));
  const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), sextets);
  range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
  const __m128i shifts = _mm_setr_epi8(CORVANE_ENCODE_SHIFTS);
  return _mm_add_epi8(sextets, _mm_shuffle_epi8(shifts, range));
}

CORVANE_TARGET_SSSE3 char *encode_lines_ssse3(const uint8_t *data, size_t n,
                                              char *out) {
  const __m128i spread = _mm_setr_epi8(CORVANE_SPREAD(0));
  const __m128i spread_high = _mm_setr_epi8(CORVANE_SPREAD(4));
  size_t i = 0;
  // Four blocks of 12 bytes a line, the last loaded from 4 bytes early so
  // that no load passes the line's end.
  for (; n - i >= kLineBytes; i += kLineBytes, out += kLineChars + 1) {
    const uint8_t *line = data + i;
    for (size_t b = 0; b < 3; ++b) {
      const __m128i in =
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + 12 * b));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * b),
                       ssse3_encode(in, spread));
    }
    const __m128i last =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + 32));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 48),
                     ssse3_encode(last, spread_high));
    out[kLineChars] = '\n';
  }
  return encode_short_line(data + i, n - i, out);
}

// The sextets of 16 characters, each in its own byte; ORs into `*stray` a
// nonzero byte for each character outside the alphabet.
CORVANE_TARGET_SSSE3 inline __m128i ssse3_sextets(__m128i chars,
                                                  __m128i *stray) {
  const __m128i nibble = _mm_set1_epi8(0x2f);
  const __m128i high = _mm_and_si128(_mm_srli_epi32(chars, 4), nibble);
  const __m128i low_class = _mm_shuffle_epi8(
      _mm_setr_epi8(CORVANE_LOW_NIBBLE_CLASS), _mm_and_si128(chars, nibble));
  const __m128i high_class =
      _mm_shuffle_epi8(_mm_setr_epi8(CORVANE_HIGH_NIBBLE_CLASS), high);
  *stray = _mm_or_si128(*stray, _mm_and_si128(low_class, high_class));
  const __m128i slash = _mm_cmpeq_epi8(chars, nibble);
  const __m128i shift = _mm_shuffle_epi8(_mm_setr_epi8(CORVANE_DECODE_SHIFTS),
                                         _mm_add_epi8(slash, high));
  return _mm_add_epi8(chars, shift);
}

// 16 sextets to 12 bytes, in the low 12 of the result.
CORVANE_TARGET_SSSE3 inline __m128i ssse3_pack(__m128i sextets) {
  const __m128i pairs = _mm_maddubs_epi16(sextets, _mm_set1_epi32(0x01400140));
  const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
  return _mm_shuffle_epi8(groups, _mm_setr_epi8(CORVANE_PACK));
}

CORVANE_TARGET_SSSE3 bool decode_full_lines_ssse3(const char *text,
                                                  size_t lines, size_t stride,
                                                  uint8_t *out) {
  const auto *in = reinterpret_cast<const unsigned char *>(text);
  uint32_t seen = 0;
  bool ends_ok = true;
  for (size_t line = 0; line < lines; ++line, in += stride, out += kLineBytes) {
    ends_ok &= line_end_ok(in, stride);
    __m128i stray = _mm_setzero_si128();
    __m128i part[4];
    for (size_t b = 0; b < 4; ++b) {
      part[b] = ssse3_pack(ssse3_sextets(
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * b)),
          &stray));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(stray, _mm_setzero_si128())) !=
        0xffff) {
      seen |= decode_line(in, out);
      continue;
    }
    // Each store spills four bytes the next overwrites; the last two stay
    // inside the line's 48.
    for (size_t b = 0; b < 3; ++b) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12 * b), part[b]);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 36), part[3]);
    const auto tail =
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(part[3], 8)));
    std::memcpy(out + 44, &tail, sizeof tail);
  }
  return ends_ok && (seen & kInvalid) == 0;
}

CORVANE_TARGET_AVX2 inline __m256i avx2_encode(__m256i in, __m256i spread) {
  in = _mm256_shuffle_epi8(in, spread);
  const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00));
  const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
  const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0));
  const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
  const __m256i sextets = _mm256_or_si256(t1, t3);
  __m256i range = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51));
  const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), sextets);
  range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
  const __m256i shifts =
      _mm256_setr_epi8(CORVANE_ENCODE_SHIFTS, CORVANE_ENCODE_SHIFTS);
  return _mm256_add_epi8(sextets, _mm256_shuffle_epi8(shifts, range));
}

// 16 bytes at `low` in the low lane and 16 at `high` in the high lane.
CORVANE_TARGET_AVX2 inline __m256i avx2_load_lanes(const uint8_t *low,
                                                   const uint8_t *high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(high)), 1);
}

CORVANE_TARGET_AVX2 char *encode_lines_avx2(const uint8_t *data, size_t n,
                                            char *out) {
  const __m256i spread = _mm256_setr_epi8(CORVANE_SPREAD(0), CORVANE_SPREAD(0));
  const __m256i spread_high =
      _mm256_setr_epi8(CORVANE_SPREAD(4), CORVANE_SPREAD(4));
  size_t i = 0;
  // Two blocks of 24 bytes a line, 12 a lane; the second block's lanes are
  // loaded from 4 bytes early so that no load passes the line's end.
  for (; n - i >= kLineBytes; i += kLineBytes, out += kLineChars + 1) {
    const uint8_t *line = data + i;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                        avx2_encode(avx2_load_lanes(line, line + 12), spread));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i *>(out + 32),
        avx2_encode(avx2_load_lanes(line + 20, line + 32), spread_high));
    out[kLineChars] = '\n';
  }
  return encode_short_line(data + i, n - i, out);
}

CORVANE_TARGET_AVX2 inline __m256i avx2_sextets(__m256i chars, __m256i *stray) {
  const __m256i nibble = _mm256_set1_epi8(0x2f);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble);
  const __m256i low_class = _mm256_shuffle_epi8(
      _mm256_setr_epi8(CORVANE_LOW_NIBBLE_CLASS, CORVANE_LOW_NIBBLE_CLASS),
      _mm256_and_si256(chars, nibble));
  const __m256i high_class = _mm256_shuffle_epi8(
      _mm256_setr_epi8(CORVANE_HIGH_NIBBLE_CLASS, CORVANE_HIGH_NIBBLE_CLASS),
      high);
  *stray = _mm256_or_si256(*stray, _mm256_and_si256(low_class, high_class));
  const __m256i slash = _mm256_cmpeq_epi8(chars, nibble);
  const __m256i shift = _mm256_shuffle_epi8(
      _mm256_setr_epi8(CORVANE_DECODE_SHIFTS, CORVANE_DECODE_SHIFTS),
      _mm256_add_epi8(slash, high));
  return _mm256_add_epi8(chars, shift);
}

// 32 sextets to 24 bytes, in the low 24 of the result.
CORVANE_TARGET_AVX2 inline __m256i avx2_pack(__m256i sextets) {
  const __m256i pairs =
      _mm256_maddubs_epi16(sextets, _mm256_set1_epi32(0x01400140));
  const __m256i groups =
      _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i packed =
      _mm256_shuffle_epi8(groups, _mm256_setr_epi8(CORVANE_PACK, CORVANE_PACK));
  return _mm256_permutevar8x32_epi32(packed,
                                     _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

CORVANE_TARGET_AVX2 bool decode_full_lines_avx2(const char *text, size_t lines,
                                                size_t stride, uint8_t *out) {
  const auto *in = reinterpret_cast<const unsigned char *>(text);
  uint32_t seen = 0;
  bool ends_ok = true;
  for (size_t line = 0; line < lines; ++line, in += stride, out += kLineBytes) {
    ends_ok &= line_end_ok(in, stride);
    __m256i stray = _mm256_setzero_si256();
    const __m256i first = avx2_pack(avx2_sextets(
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in)), &stray));
    const __m256i second = avx2_pack(avx2_sextets(
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32)),
        &stray));
    if (!_mm256_testz_si256(stray, stray)) {
      seen |= decode_line(in, out);
      continue;
    }
    // The first store spills 8 bytes the second half overwrites, which is
    // stored in two parts that stay inside the line's 48.
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), first);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 24),
                     _mm256_castsi256_si128(second));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 40),
                     _mm256_extracti128_si256(second, 1));
  }
  return ends_ok && (seen & kInvalid) == 0;
}

#undef CORVANE_SPREAD
#undef CORVANE_ENCODE_SHIFTS
#undef CORVANE_LOW_NIBBLE_CLASS
#undef CORVANE_HIGH_NIBBLE_CLASS
#undef CORVANE_DECODE_SHIFTS
#undef CORVANE_PACK
#endif  // CORVANE_BASE64_X86

struct KernelSet {
  std::array<Base64LineKernels, 3> kernels;
  size_t count;
  [[nodiscard]] const Base64LineKernels &best() const {
    return kernels[count - 1];
  }
};

KernelSet g_kernels{};
pthread_once_t g_kernels_once = PTHREAD_ONCE_INIT;

void find_kernels() {
  KernelSet &s = g_kernels;
  s.kernels[s.count++] = {"scalar", encode_lines_scalar,
                          decode_full_lines_scalar};
#ifdef CORVANE_BASE64_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) {
    s.kernels[s.count++] = {"ssse3", encode_lines_ssse3,
                            decode_full_lines_ssse3};
  }
  if (__builtin_cpu_supports("avx2")) {
    s.kernels[s.count++] = {"avx2", encode_lines_avx2, decode_full_lines_avx2};
  }
#endif
}

const KernelSet &kernels() {
  (void)pthread_once(&g_kernels_once, find_kernels);
  return g_kernels;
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
  return kernels().best().encode_lines(data, n, out);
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
  return kernels().best().decode_full_lines(text, lines, stride, out);
}

std::span<const Base64LineKernels> base64_line_kernels() {
  const KernelSet &set = kernels();
  return {set.kernels.data(), set.count};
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
