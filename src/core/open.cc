// SPDX-License-Identifier: Apache-2.0
// corvane_open_envelope: checks an envelope, refuses it once expired, and
// hands out the message only after its tag has been verified.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <ctime>

#include "core/algorithms.h"
#include "core/envelope_record.h"
#include "core/key_derivation.h"
#include "core/secret.h"
#include "corvane.h"

namespace corvane {
namespace {

// Decrypts the ciphertext after the header into `plaintext` and verifies the
// tag over the first 732 header bytes and the ciphertext.
[[nodiscard]] corvane_status decrypt_into(const uint8_t *envelope,
                                          int ciphertext_len,
                                          const uint8_t *key,
                                          uint8_t *plaintext) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) {
    return CORVANE_ERR_NOMEM;
  }
  // The set-tag request takes a writable pointer; give it a copy.
  uint8_t tag[kTagSize];
  std::memcpy(tag, envelope + kTagOffset, kTagSize);
  int aad_len = 0;
  int body_len = 0;
  int final_len = 0;
  const bool opened =
      EVP_DecryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, key,
                         envelope + kNonceOffset) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &aad_len, envelope,
                        static_cast<int>(kAadSize)) == 1 &&
      EVP_DecryptUpdate(ctx.get(), plaintext, &body_len, envelope + kHeaderSize,
                        ciphertext_len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG,
                          static_cast<int>(kTagSize), tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plaintext + body_len, &final_len) == 1 &&
      body_len + final_len == ciphertext_len;
  return opened ? CORVANE_OK : CORVANE_ERR_CRYPTO;
}

}  // namespace
}  // namespace corvane

extern "C" CORVANE_API corvane_status corvane_open_envelope(
    const uint8_t *envelope, uint64_t envelope_len, const char *passphrase,
    corvane_envelope_header *header_out, uint8_t **out_plaintext,
    uint64_t *out_plaintext_len) {
  using namespace corvane;
  if (envelope == nullptr || envelope_len < kHeaderSize ||
      out_plaintext == nullptr || out_plaintext_len == nullptr) {
    return CORVANE_ERR_INVALID;
  }
  if (std::memcmp(envelope + kMagicOffset, kMagic, kMagicCheckedSize) != 0) {
    return CORVANE_ERR_INVALID;
  }
  const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
  const uint64_t expires_at = load_le64(envelope + kExpiresAtOffset);
  if (expires_at != 0 && expires_at < now) {
    return CORVANE_ERR_EXPIRED;
  }
  if (header_out != nullptr) {
    std::memcpy(header_out, envelope, kHeaderSize);
  }

  SecretBytes<kKeySize> key;
  if (!derive_key(envelope + kBlockOffset, passphrase, key.data())) {
    return CORVANE_ERR_CRYPTO;
  }
  const uint32_t ciphertext_len = load_le32(envelope + kCiphertextLenOffset);
  if (envelope_len < kHeaderSize + uint64_t{ciphertext_len}) {
    return CORVANE_ERR_INVALID;
  }
  // Never handed to the cipher, which takes a signed 32-bit length.
  if (ciphertext_len > kMaxMessageLen) {
    return CORVANE_ERR_CRYPTO;
  }
  HeapBytes plaintext = allocate_bytes(size_t{ciphertext_len} + 1);
  if (!plaintext) {
    return CORVANE_ERR_NOMEM;
  }
  const corvane_status status = decrypt_into(
      envelope, static_cast<int>(ciphertext_len), key.data(), plaintext.get());
  if (status != CORVANE_OK) {
    // Bytes decrypted before the tag check failed are never handed out;
    // wipe them before the buffer goes back to the heap.
    OPENSSL_cleanse(plaintext.get(), ciphertext_len);
    return status;
  }
  plaintext[ciphertext_len] = 0;
  *out_plaintext = plaintext.release();
  *out_plaintext_len = ciphertext_len;
  return CORVANE_OK;
}
