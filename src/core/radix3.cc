// SPDX-License-Identifier: Apache-2.0
// radix3_expand: a seed spread over 192 bytes of key material.
#include "core/radix3.h"

#include <emmintrin.h>

#include <cstring>

namespace corvane {

// The tables and byte constants below are part of the envelope format: keys
// and envelopes made by one build must match those of every other.
const BaseTable kKeygenTable = {
    0x2c, 0x28, 0x3b, 0xdc, 0xf8, 0x99, 0xc1, 0x74, 0x59, 0x5a, 0x43, 0xbd,
    0x44, 0xae, 0xb2, 0x71, 0x4c, 0x5c, 0xb4, 0x37, 0x7f, 0xeb, 0x5f, 0x9c,
    0x45, 0xaa, 0xe2, 0x6f, 0x55, 0x93, 0x5b, 0x5e, 0x7b, 0x97, 0x14, 0x0d,
    0xe6, 0x03, 0x17, 0x73, 0x1b, 0x86, 0xb5, 0x38, 0x53, 0xdd, 0x31, 0x9d,
    0x02, 0xda, 0xee, 0xbe, 0x08, 0xcf, 0x5d, 0x1f, 0x9a, 0xf9, 0xff, 0xfe,
    0x33, 0x6e, 0x6a, 0xbb, 0x6c, 0xe7, 0x82, 0x22, 0xa3, 0x96, 0xf3, 0xd6,
    0x54, 0x7d, 0xe8, 0xca, 0x25, 0xdb, 0x05, 0x04, 0xf2, 0xaf, 0x13, 0x51,
    0xd9, 0x4e, 0x35, 0xe5, 0x68, 0x36, 0x19, 0x3f, 0xf7, 0x1d, 0x8c, 0x0e,
    0x70, 0xa6, 0x20, 0x90, 0x4f, 0x18, 0x27, 0xc7, 0x10, 0x79, 0x8f, 0xb3,
    0x95, 0x12, 0x50, 0xc4, 0x75, 0x21, 0xc6, 0x32, 0x61, 0xb7, 0xa7, 0xd3,
    0xa8, 0xd8, 0x80, 0xfa, 0xad, 0x94, 0x91, 0xac, 0x72, 0xe9, 0x15, 0xc8,
    0x1e, 0xf0, 0x2b, 0x47, 0xb8, 0xec, 0x8b, 0xcd, 0xc3, 0xc2, 0x07, 0x1a,
    0x16, 0x1c, 0x41, 0x7e, 0xb0, 0x7a, 0x69, 0xb1, 0x78, 0xd5, 0x01, 0xd1,
    0x98, 0x8d, 0x81, 0x3e, 0x39, 0xce, 0x63, 0xd2, 0x85, 0xfb, 0x84, 0x40,
    0x87, 0xa4, 0xba, 0x0a, 0xe3, 0x8e, 0xc5, 0x30, 0x9e, 0xe1, 0xe4, 0x09,
    0xef, 0x0f, 0xa9, 0x60, 0x92, 0xc9, 0x2d, 0x11, 0x76, 0x9f, 0xa0, 0x23,
};

const BaseTable kSealTable = {
    0xde, 0xfc, 0x5d, 0xce, 0x6d, 0x3c, 0x34, 0x2a, 0x1e, 0x4d, 0x31, 0xb8,
    0xb7, 0xda, 0x36, 0xe4, 0xe8, 0xa6, 0x38, 0x1f, 0x2d, 0xbc, 0x71, 0xd7,
    0x5c, 0x01, 0x26, 0x82, 0x76, 0x63, 0xf5, 0x0d, 0x99, 0xe6, 0xca, 0x89,
    0xba, 0xdb, 0x25, 0xe5, 0x18, 0xa0, 0x4e, 0x03, 0x6e, 0xb6, 0x39, 0x5a,
    0x80, 0x83, 0xee, 0x7d, 0xcb, 0xa2, 0x57, 0x1d, 0xdc, 0x02, 0x22, 0x3e,
    0x86, 0xfa, 0x78, 0x13, 0x24, 0x50, 0x15, 0xe3, 0x54, 0xcc, 0xfb, 0x41,
    0xe0, 0x30, 0x87, 0x37, 0xdf, 0x40, 0x06, 0x79, 0x48, 0x67, 0x9e, 0xe1,
    0x9a, 0x93, 0x55, 0x5b, 0x14, 0x07, 0xd8, 0x8b, 0x74, 0x61, 0x94, 0xc2,
    0x6a, 0x23, 0x66, 0xbb, 0x4f, 0x35, 0xa5, 0x32, 0xf6, 0xa1, 0xb3, 0x4a,
    0x92, 0xf0, 0x7c, 0x95, 0x91, 0xaa, 0xff, 0xd4, 0xb4, 0x3d, 0x16, 0x90,
    0xa8, 0x98, 0xf2, 0x5e, 0x4c, 0x17, 0x9b, 0x27, 0xe7, 0xd0, 0xf1, 0x00,
    0xad, 0xc8, 0xb5, 0x84, 0xd2, 0x72, 0xc0, 0xfd, 0x43, 0x19, 0x77, 0xc7,
    0x73, 0x46, 0xb9, 0x3a, 0xf7, 0xfe, 0x7a, 0x29, 0xcf, 0x59, 0xbd, 0x44,
    0xeb, 0x6f, 0xc6, 0xbe, 0x21, 0x8a, 0xc9, 0x1c, 0xc3, 0x08, 0xe9, 0xdd,
    0x4b, 0xaf, 0x0f, 0x2e, 0xa4, 0x04, 0x2b, 0x8d, 0x62, 0x97, 0xac, 0x2f,
    0x0e, 0x1b, 0x64, 0xab, 0x96, 0xd9, 0x8f, 0xea, 0xf9, 0x49, 0x9c, 0x65,
};

namespace {

constexpr uint8_t kRotationMask = 0x5a;
constexpr uint8_t kOddAddend = 0x1d;
constexpr uint8_t kEvenAddend = 0x2b;
constexpr uint8_t kWhiteningMultiplier = 0x3b;

// One output byte from both passes: `base` is base_table[j], `rotated` the
// table byte at (r + j) mod 192 and `seed_byte` seed[j mod seed_len].
// Written without branches and on the narrowest types, so that the loops
// below compile to vector code on 16-bit lanes: the low two bits of the mixed
// byte are random, and a branch on them is mispredicted every other byte.
inline uint8_t expand_byte(uint8_t base, uint8_t rotated, uint8_t seed_byte,
                           uint8_t r, uint8_t w) {
  // First pass: odd mixed bytes add 0x1d, those with only bit 1 set 0x2b.
  const uint8_t m = rotated ^ seed_byte;
  const auto odd = static_cast<uint8_t>(0 - (m & 1));
  const auto two = static_cast<uint8_t>(0 - ((m >> 1) & 1));
  const auto b = static_cast<uint8_t>(
      base + ((odd & kOddAddend) | (~odd & two & kEvenAddend)));
  // Second pass: 4 * b is kept at full width (up to 1020) before the XOR, so
  // the value needs 16 bits; "% 3" by a constant compiles to a multiply.
  const auto t =
      static_cast<uint16_t>(static_cast<uint16_t>((b << 2) ^ (b >> 1) ^ r) % 3);
  // t == 1 adds one, t == 2 subtracts one (adds 0xff), t == 0 neither.
  const auto delta = static_cast<uint8_t>((t & 1) - (t >> 1));
  return static_cast<uint8_t>((b + delta) ^ w);
}

// expand_byte's delta (+1, -1 or 0, before the whitening) for eight bytes
// `b` widened to 16-bit lanes. 4 * b ^ b / 2 ^ r is below 1024, where the
// high half of x * 0x5556 is x / 3 exactly.
inline __m128i delta_lanes(__m128i b, __m128i r16) {
  const __m128i x = _mm_xor_si128(
      _mm_xor_si128(_mm_slli_epi16(b, 2), _mm_srli_epi16(b, 1)), r16);
  const __m128i q = _mm_mulhi_epu16(x, _mm_set1_epi16(0x5556));
  const __m128i t = _mm_sub_epi16(x, _mm_add_epi16(q, _mm_add_epi16(q, q)));
  return _mm_sub_epi16(_mm_and_si128(t, _mm_set1_epi16(1)),
                       _mm_srli_epi16(t, 1));
}

// expand_byte for sixteen bytes at once, on SSE2 (every x86-64 has it): the
// compiler's own vector code for the 16-bit "% 3" is about half as fast.
inline void expand_16(const uint8_t *base, const uint8_t *rotated,
                      const uint8_t *seed, __m128i r16, __m128i w8,
                      uint8_t *out) {
  const __m128i one = _mm_set1_epi8(1);
  const __m128i two = _mm_set1_epi8(2);
  const __m128i m =
      _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rotated)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(seed)));
  const __m128i odd = _mm_cmpeq_epi8(_mm_and_si128(m, one), one);
  const __m128i bit1 = _mm_cmpeq_epi8(_mm_and_si128(m, two), two);
  const __m128i add = _mm_or_si128(
      _mm_and_si128(odd, _mm_set1_epi8(static_cast<char>(kOddAddend))),
      _mm_andnot_si128(
          odd,
          _mm_and_si128(bit1, _mm_set1_epi8(static_cast<char>(kEvenAddend)))));
  const __m128i b = _mm_add_epi8(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(base)), add);
  const __m128i zero = _mm_setzero_si128();
  const __m128i delta =
      _mm_packs_epi16(delta_lanes(_mm_unpacklo_epi8(b, zero), r16),
                      delta_lanes(_mm_unpackhi_epi8(b, zero), r16));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                   _mm_xor_si128(_mm_add_epi8(b, delta), w8));
}

// All 192 bytes for a seed length that divides 192 and is a multiple of 16
// (the seed index then restarts at every chunk), written straight to `out`.
// The rotated table is read in place, at `rotation` from the start of
// `base`; the one window across the wrap is read from `seam`, the table's
// last 16 bytes followed by its first 16, made with two whole-vector copies.
// (A rotated copy built with two copies of unaligned length made most
// windows' loads wait for stores they could not be forwarded from.)
template <size_t SeedLen>
void expand_chunks(const uint8_t *seed, const uint8_t *base, size_t rotation,
                   uint8_t r, uint8_t w, uint8_t *out) {
  static_assert(kExpansionSize % SeedLen == 0 && SeedLen % 16 == 0);
  const __m128i r16 = _mm_set1_epi16(r);
  const __m128i w8 = _mm_set1_epi8(static_cast<char>(w));
  constexpr size_t kSeamStart = kExpansionSize - 16;
  uint8_t seam[32];
  std::memcpy(seam, base + kSeamStart, 16);
  std::memcpy(seam + 16, base, 16);
  for (size_t j = 0; j < kExpansionSize; j += 16) {
    size_t at = rotation + j;  // below 2 * 192
    at -= at >= kExpansionSize ? kExpansionSize : 0;
    const uint8_t *rotated =
        at <= kSeamStart ? base + at : seam + (at - kSeamStart);
    expand_16(base + j, rotated, seed + j % SeedLen, r16, w8, out + j);
  }
}

}  // namespace

void radix3_expand(const uint8_t *seed, size_t seed_len,
                   const BaseTable &base_table, uint8_t *out) {
  const auto r = static_cast<uint8_t>(seed[0] ^ seed[1] ^ kRotationMask);
  const auto w = static_cast<uint8_t>(r * kWhiteningMultiplier);
  // The base table rotated by r (r < 256, so one subtraction wraps it).
  const size_t rotation = r < kExpansionSize ? r : r - kExpansionSize;
  if (seed_len == 32) {
    expand_chunks<32>(seed, base_table, rotation, r, w, out);
    return;
  }
  if (seed_len == 64) {
    expand_chunks<64>(seed, base_table, rotation, r, w, out);
    return;
  }
  uint8_t rotated[kExpansionSize];
  std::memcpy(rotated, base_table + rotation, kExpansionSize - rotation);
  std::memcpy(rotated + kExpansionSize - rotation, base_table, rotation);
  uint8_t block[kExpansionSize];  // out may overlap seed
  for (size_t j = 0, s = 0; j < kExpansionSize; ++j) {
    block[j] = expand_byte(base_table[j], rotated[j], seed[s], r, w);
    if (++s == seed_len) {
      s = 0;
    }
  }
  std::memcpy(out, block, kExpansionSize);
}

}  // namespace corvane
