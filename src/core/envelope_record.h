// SPDX-License-Identifier: Apache-2.0
// The envelope's binary layout: byte offsets, sizes and little-endian field
// access. The only place that knows where a field lives.
#ifndef CORVANE_CORE_ENVELOPE_RECORD_H_
#define CORVANE_CORE_ENVELOPE_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corvane.h"

namespace corvane {

inline constexpr size_t kHeaderSize = CORVANE_HEADER_SIZE;
inline constexpr size_t kAadSize = CORVANE_AAD_SIZE;

inline constexpr size_t kMagicOffset = 0;
inline constexpr size_t kMagicSize = 6;
inline constexpr size_t kFlagsOffset = 6;
inline constexpr size_t kSenderOffset = 8;
inline constexpr size_t kSenderSize = 128;
inline constexpr size_t kRecipientOffset = 136;
inline constexpr size_t kRecipientSize = 128;
inline constexpr size_t kSubjectOffset = 264;
inline constexpr size_t kSubjectSize = 256;
inline constexpr size_t kCreatedAtOffset = 520;
inline constexpr size_t kExpiresAtOffset = 528;
inline constexpr size_t kBlockOffset = 536;
inline constexpr size_t kBlockSize = 192;
inline constexpr size_t kNonceOffset = 728;
inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagOffset = 740;
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kCiphertextLenOffset = 756;

// "CRVN1" and its terminating zero. Openers check only the first five bytes.
inline constexpr uint8_t kMagic[kMagicSize] = {'C', 'R', 'V', 'N', '1', 0};
inline constexpr size_t kMagicCheckedSize = 5;

// The cipher takes one signed 32-bit length per call, and ciphertext_len is
// 32 bits wide: messages of 2^31 bytes or more cannot be sealed or opened.
inline constexpr uint64_t kMaxMessageLen = CORVANE_MAX_MESSAGE_LEN;

static_assert(kHeaderSize == sizeof(corvane_envelope_header));
static_assert(kSenderOffset == offsetof(corvane_envelope_header, sender));
static_assert(kRecipientOffset == offsetof(corvane_envelope_header, recipient));
static_assert(kSubjectOffset == offsetof(corvane_envelope_header, subject));
static_assert(kExpiresAtOffset ==
              offsetof(corvane_envelope_header, expires_at));
static_assert(kBlockOffset ==
              offsetof(corvane_envelope_header, ephemeral_block));
static_assert(kNonceOffset == offsetof(corvane_envelope_header, nonce));
static_assert(kTagOffset == offsetof(corvane_envelope_header, tag));
static_assert(kCiphertextLenOffset ==
              offsetof(corvane_envelope_header, ciphertext_len));
static_assert(kAadSize == kNonceOffset + 4);

inline uint16_t load_le16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t load_le32(const uint8_t *p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
         (uint32_t{p[3]} << 24);
}

inline uint64_t load_le64(const uint8_t *p) {
  return uint64_t{load_le32(p)} | (uint64_t{load_le32(p + 4)} << 32);
}

inline void store_le16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void store_le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

inline void store_le64(uint8_t *p, uint64_t v) {
  store_le32(p, static_cast<uint32_t>(v));
  store_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Length of a header text field: up to its first zero byte, never past the
// field, so a field without a terminator reads as `field_size` bytes.
inline size_t field_text_len(const uint8_t *field, size_t field_size) {
  const void *zero = std::memchr(field, 0, field_size);
  return zero ? static_cast<size_t>(static_cast<const uint8_t *>(zero) - field)
              : field_size;
}

}  // namespace corvane

#endif  // CORVANE_CORE_ENVELOPE_RECORD_H_
