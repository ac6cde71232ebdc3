// SPDX-License-Identifier: Apache-2.0
// The envelope's binary layout as the core and the armor use it: byte
// offsets and sizes taken from the header record, and little-endian field
// access.
#ifndef CORVANE_CORE_ENVELOPE_RECORD_H_
#define CORVANE_CORE_ENVELOPE_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corvane.h"

namespace corvane {

// Every offset and size below is read off corvane_envelope_header, whose
// declaration in corvane.h is the one written-down layout; the envelope is
// still read and written byte by byte through the helpers further down,
// never through the struct.
#define CORVANE_FIELD_OFFSET(field) offsetof(corvane_envelope_header, field)
#define CORVANE_FIELD_SIZE(field) sizeof(corvane_envelope_header::field)

inline constexpr size_t kHeaderSize = sizeof(corvane_envelope_header);
inline constexpr size_t kAadSize = CORVANE_AAD_SIZE;

inline constexpr size_t kMagicOffset = CORVANE_FIELD_OFFSET(magic);
inline constexpr size_t kMagicSize = CORVANE_FIELD_SIZE(magic);
inline constexpr size_t kFlagsOffset = CORVANE_FIELD_OFFSET(flags);
inline constexpr size_t kSenderOffset = CORVANE_FIELD_OFFSET(sender);
inline constexpr size_t kSenderSize = CORVANE_FIELD_SIZE(sender);
inline constexpr size_t kRecipientOffset = CORVANE_FIELD_OFFSET(recipient);
inline constexpr size_t kRecipientSize = CORVANE_FIELD_SIZE(recipient);
inline constexpr size_t kSubjectOffset = CORVANE_FIELD_OFFSET(subject);
inline constexpr size_t kSubjectSize = CORVANE_FIELD_SIZE(subject);
inline constexpr size_t kCreatedAtOffset = CORVANE_FIELD_OFFSET(created_at);
inline constexpr size_t kExpiresAtOffset = CORVANE_FIELD_OFFSET(expires_at);
inline constexpr size_t kBlockOffset = CORVANE_FIELD_OFFSET(ephemeral_block);
inline constexpr size_t kBlockSize = CORVANE_FIELD_SIZE(ephemeral_block);
inline constexpr size_t kNonceOffset = CORVANE_FIELD_OFFSET(nonce);
inline constexpr size_t kNonceSize = CORVANE_FIELD_SIZE(nonce);
inline constexpr size_t kTagOffset = CORVANE_FIELD_OFFSET(tag);
inline constexpr size_t kTagSize = CORVANE_FIELD_SIZE(tag);
inline constexpr size_t kCiphertextLenOffset =
    CORVANE_FIELD_OFFSET(ciphertext_len);

#undef CORVANE_FIELD_OFFSET
#undef CORVANE_FIELD_SIZE

// The width of each integer field is that of its member; the load and store
// helpers below are chosen to match.
static_assert(CORVANE_HEADER_SIZE == kHeaderSize);
static_assert(sizeof(corvane_envelope_header::flags) == 2);
static_assert(sizeof(corvane_envelope_header::created_at) == 8);
static_assert(sizeof(corvane_envelope_header::expires_at) == 8);
static_assert(sizeof(corvane_envelope_header::ciphertext_len) == 4);
// The additional data runs from the magic into the nonce, four bytes deep.
static_assert(kAadSize == kNonceOffset + 4);

// CORVANE_MAGIC with its terminating zero: the whole magic field.
inline constexpr char kMagic[] = CORVANE_MAGIC;
static_assert(sizeof kMagic == kMagicSize);
// Openers compare only the five text bytes, not the zero after them.
inline constexpr size_t kMagicCheckedSize = sizeof kMagic - 1;

// The cipher takes one signed 32-bit length per call, and ciphertext_len is
// 32 bits wide: messages of 2^31 bytes or more cannot be sealed or opened.
inline constexpr uint64_t kMaxMessageLen = CORVANE_MAX_MESSAGE_LEN;
static_assert(kMaxMessageLen == uint64_t{INT32_MAX});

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
