// SPDX-License-Identifier: Apache-2.0
// The incremental sealer and opener, over one AES-256-GCM context each.
#include "core/envelope_stream.h"

#include <openssl/evp.h>

#include <climits>
#include <cstring>

#include "core/algorithms.h"
#include "core/radix3.h"

namespace corvane {
namespace {

// Seals and opens an envelope piece by piece, with the header carrying what both directions share:
// the nonce, the block the key is derived from, and the additional data. Sealing builds that
// header first, because starting the cipher authenticates its leading bytes, then encrypts chunks
// and adds the tag and length last. Opening checks a header, keeps a private copy, and later
// starts the cipher and verifies the tag from that copy. An empty `ctx_` marks a stream not
// started or already finished, and update and finish then refuse to run.
static_assert(kDrawNonceOffset == kSealSeedSize &&
              kSealDrawSize == kSealSeedSize + kNonceSize);
static_assert(kMaxMessageLen <= INT_MAX);

// Depends on Sealer::begin having zeroed the header. With an 8-byte field and a 10-character text,
// 7 bytes are copied and the eighth stays zero.
void store_text(uint8_t *field, size_t field_size, const char *text) {
  // Cut to leave at least one terminating zero; the rest is already zero.
  std::memcpy(field, text, strnlen(text, field_size - 1));
}

// Leases a context into `ctx` and starts it with `key`, the nonce and the
// additional data of `header`. CORVANE_ERR_NOMEM, CORVANE_ERR_CRYPTO (then
// `ctx` is empty).
[[nodiscard]] corvane_status start_cipher(std::optional<CipherLease> &ctx,
                                          bool encrypt, const uint8_t *key,
                                          const uint8_t *header) {
  ctx.emplace();
  if (!ctx->valid()) {
    ctx.reset();
    return unless_algorithm_missing(CORVANE_ERR_NOMEM);
  }
  if (!ctx->start(encrypt, key, header + kNonceOffset) ||
      !ctx->update(header, kAadSize, nullptr)) {
    ctx.reset();
    return CORVANE_ERR_CRYPTO;
  }
  return CORVANE_OK;
}

// One encrypt or decrypt step on message bytes.
[[nodiscard]] corvane_status message_step(CipherLease &ctx, const uint8_t *in,
                                          size_t len, uint8_t *out) {
  // The conditional applies to the whole `||` expression. An empty chunk succeeds without reaching
  // the cipher, so its pointers are not used.
  return len == 0 || ctx.update(in, len, out) ? CORVANE_OK : CORVANE_ERR_CRYPTO;
}

}  // namespace

corvane_status Sealer::begin(const SealFields &fields, SealDraw draw,
                             uint64_t created_at, HeaderView header) {
  uint8_t *h = header.data();
  std::memset(h, 0, kHeaderSize);
  std::memcpy(h + kMagicOffset, kMagic, kMagicSize);

  const bool has_passphrase =
      fields.passphrase != nullptr && fields.passphrase[0] != '\0';
  store_le16(
      h + kFlagsOffset,
      static_cast<uint16_t>((has_passphrase ? CORVANE_FLAG_PASSPHRASE : 0) |
                            (fields.user_flag != 0 ? CORVANE_FLAG_USER : 0)));
  store_text(h + kSenderOffset, kSenderSize, fields.sender);
  store_text(h + kRecipientOffset, kRecipientSize, fields.recipient);
  store_text(h + kSubjectOffset, kSubjectSize, fields.subject);
  store_le64(h + kCreatedAtOffset, created_at);
  store_le64(h + kExpiresAtOffset,
             fields.expiry_hours != 0
                 ? created_at + uint64_t{3600} * fields.expiry_hours
                 : 0);
  radix3_expand(draw.data() + kDrawSeedOffset, kSealSeedSize, kSealTable,
                h + kBlockOffset);
  std::memcpy(h + kNonceOffset, draw.data() + kDrawNonceOffset, kNonceSize);

  SecretBytes<kKeySize> key;
  if (!derive_key(h + kBlockOffset, fields.passphrase, key.data())) {
    return unless_algorithm_missing(CORVANE_ERR_CRYPTO);
  }
  return start_cipher(ctx_, true, key.data(), h);
}

corvane_status Sealer::update(const uint8_t *in, size_t len, uint8_t *out) {
  // Written as a subtraction because `message_len_` never exceeds the maximum, whereas adding a
  // huge `len` could wrap. With 7 bytes left, a chunk of 8 is refused.
  if (!ctx_ || len > kMaxMessageLen - message_len_) {
    return CORVANE_ERR_CRYPTO;
  }
  const corvane_status status = message_step(*ctx_, in, len, out);
  message_len_ += status == CORVANE_OK ? len : 0;
  return status;
}

corvane_status Sealer::finish(HeaderView header) {
  if (!ctx_) {
    return CORVANE_ERR_CRYPTO;
  }
  uint8_t *h = header.data();
  const bool sealed = ctx_->finish_encrypt(h + kTagOffset);
  // Released on failure too, so no further update() or finish() can use this context.
  ctx_.reset();
  if (!sealed) {
    return CORVANE_ERR_CRYPTO;
  }
  // The cast loses nothing, as update() keeps the count within 31 bits.
  store_le32(h + kCiphertextLenOffset, static_cast<uint32_t>(message_len_));
  return CORVANE_OK;
}

corvane_status Opener::begin(ConstHeaderView header,
                             uint64_t ciphertext_available,
                             const char *passphrase, uint64_t now,
                             corvane_envelope_header *header_out) {
  const uint8_t *h = header.data();
  if (std::memcmp(h + kMagicOffset, kMagic, kMagicCheckedSize) != 0) {
    return CORVANE_ERR_INVALID;
  }
  const uint64_t expires_at = load_le64(h + kExpiresAtOffset);
  if (expires_at != 0 && expires_at < now) {
    return CORVANE_ERR_EXPIRED;
  }
  if (header_out != nullptr) {
    std::memcpy(header_out, h, kHeaderSize);
  }
  if (!derive_key(h + kBlockOffset, passphrase, key_.data())) {
    return unless_algorithm_missing(CORVANE_ERR_CRYPTO);
  }
  const uint32_t ciphertext_len = load_le32(h + kCiphertextLenOffset);
  if (ciphertext_available < ciphertext_len) {
    return CORVANE_ERR_INVALID;
  }
  // Never handed to the cipher, which takes a signed 32-bit length.
  if (ciphertext_len > kMaxMessageLen) {
    return CORVANE_ERR_CRYPTO;
  }
  std::memcpy(header_, h, kHeaderSize);
  ciphertext_len_ = ciphertext_len;
  return CORVANE_OK;
}

corvane_status Opener::start() {
  const corvane_status status = start_cipher(ctx_, false, key_.data(), header_);
  // Runs whether or not the cipher started, so a failed start() cannot simply be repeated.
  OPENSSL_cleanse(key_.data(), key_.size());
  return status;
}

corvane_status Opener::update(const uint8_t *in, size_t len, uint8_t *out) {
  if (!ctx_ || len > ciphertext_len_ - decrypted_len_) {
    return CORVANE_ERR_CRYPTO;
  }
  const corvane_status status = message_step(*ctx_, in, len, out);
  decrypted_len_ += status == CORVANE_OK ? len : 0;
  return status;
}

corvane_status Opener::finish() {
  // Too few bytes fail here without consulting the tag, and the context stays leased.
  if (!ctx_ || decrypted_len_ != ciphertext_len_) {
    return CORVANE_ERR_CRYPTO;
  }
  const bool verified = ctx_->finish_decrypt(header_ + kTagOffset);
  ctx_.reset();
  return verified ? CORVANE_OK : CORVANE_ERR_CRYPTO;
}

}  // namespace corvane
