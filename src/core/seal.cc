// SPDX-License-Identifier: Apache-2.0
// corvane_seal_envelope: one message, its metadata and an optional passphrase
// into one self-contained envelope buffer.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <ctime>

#include "core/algorithms.h"
#include "core/envelope_record.h"
#include "core/key_derivation.h"
#include "core/radix3.h"
#include "core/secret.h"
#include "corvane.h"

namespace corvane {
namespace {

void store_text(uint8_t *field, size_t field_size, const char *text) {
  // Cut to leave at least one terminating zero; the rest is already zero.
  std::memcpy(field, text, strnlen(text, field_size - 1));
}

// Encrypts `plaintext` into `envelope` after the header and stores the tag;
// the first 732 header bytes, already final, are the additional data.
[[nodiscard]] corvane_status encrypt_into(uint8_t *envelope,
                                          const uint8_t *plaintext,
                                          int plaintext_len,
                                          const uint8_t *key) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) {
    return CORVANE_ERR_NOMEM;
  }
  uint8_t *ciphertext = envelope + kHeaderSize;
  int aad_len = 0;
  int body_len = 0;
  int final_len = 0;
  const bool sealed =
      EVP_EncryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, key,
                         envelope + kNonceOffset) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &aad_len, envelope,
                        static_cast<int>(kAadSize)) == 1 &&
      EVP_EncryptUpdate(ctx.get(), ciphertext, &body_len, plaintext,
                        plaintext_len) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), ciphertext + body_len, &final_len) == 1 &&
      body_len + final_len == plaintext_len &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG,
                          static_cast<int>(kTagSize),
                          envelope + kTagOffset) == 1;
  return sealed ? CORVANE_OK : CORVANE_ERR_CRYPTO;
}

}  // namespace
}  // namespace corvane

extern "C" CORVANE_API corvane_status corvane_seal_envelope(
    const char *sender, const char *recipient, const char *subject,
    const uint8_t *plaintext, uint64_t plaintext_len, const char *passphrase,
    uint32_t expiry_hours, int32_t user_flag, uint8_t **out_envelope,
    uint64_t *out_envelope_len) {
  using namespace corvane;
  if (sender == nullptr || recipient == nullptr || subject == nullptr ||
      plaintext == nullptr || out_envelope == nullptr ||
      out_envelope_len == nullptr) {
    return CORVANE_ERR_INVALID;
  }
  // Refused before anything is allocated or read: 760 + plaintext_len could
  // wrap, and the cipher cannot take the length in one call.
  if (plaintext_len > kMaxMessageLen) {
    return CORVANE_ERR_CRYPTO;
  }
  const size_t envelope_len = kHeaderSize + plaintext_len;
  HeapBytes envelope = allocate_bytes(envelope_len);
  if (!envelope) {
    return CORVANE_ERR_NOMEM;
  }
  uint8_t *h = envelope.get();
  std::memset(h, 0, kHeaderSize);
  std::memcpy(h + kMagicOffset, kMagic, kMagicSize);

  const bool has_passphrase = passphrase != nullptr && passphrase[0] != '\0';
  store_le16(
      h + kFlagsOffset,
      static_cast<uint16_t>((has_passphrase ? CORVANE_FLAG_PASSPHRASE : 0) |
                            (user_flag != 0 ? CORVANE_FLAG_USER : 0)));
  store_text(h + kSenderOffset, kSenderSize, sender);
  store_text(h + kRecipientOffset, kRecipientSize, recipient);
  store_text(h + kSubjectOffset, kSubjectSize, subject);

  const uint64_t created_at = static_cast<uint64_t>(std::time(nullptr));
  store_le64(h + kCreatedAtOffset, created_at);
  store_le64(
      h + kExpiresAtOffset,
      expiry_hours != 0 ? created_at + uint64_t{3600} * expiry_hours : 0);
  store_le32(h + kCiphertextLenOffset, static_cast<uint32_t>(plaintext_len));

  // One draw for both: the first 32 bytes seed the expansion, the last 12
  // are the nonce (the random source costs the same for any short length).
  SecretBytes<kSealSeedSize + kNonceSize> draw;
  if (RAND_bytes(draw.data(), static_cast<int>(draw.size())) != 1) {
    return CORVANE_ERR_KEYGEN;
  }
  radix3_expand(draw.data(), kSealSeedSize, kSealTable, h + kBlockOffset);
  std::memcpy(h + kNonceOffset, draw.data() + kSealSeedSize, kNonceSize);

  SecretBytes<kKeySize> key;
  if (!derive_key(h + kBlockOffset, passphrase, key.data())) {
    return CORVANE_ERR_CRYPTO;
  }
  const corvane_status status =
      encrypt_into(h, plaintext, static_cast<int>(plaintext_len), key.data());
  if (status != CORVANE_OK) {
    return status;
  }

  *out_envelope = envelope.release();
  *out_envelope_len = envelope_len;
  return CORVANE_OK;
}
