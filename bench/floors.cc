// SPDX-License-Identifier: Apache-2.0
// The floors: the bare libcrypto and libc calls each benchmark compares with.
#include "floors.h"

#include <cstdio>
#include <cstdlib>

namespace corvane::bench {
namespace {

// Ends the process on a failed fetch, so the statics below never hold null and their callers need
// no check.
template <typename T>
T *fetched_or_die(T *alg, const char *name) {
  if (alg == nullptr) {
    std::fprintf(stderr, "corvane_bench: cannot fetch %s\n", name);
    std::exit(1);
  }
  return alg;
}

}  // namespace

// The static is initialized once even when several threads arrive together. Passing a fetched
// cipher spares each pass the lookup that OpenSSL 3 does for ciphers that were not fetched. It is
// held until the process ends.
const EVP_CIPHER *floor_gcm() {
  static const EVP_CIPHER *const gcm = fetched_or_die(
      EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr), "AES-256-GCM");
  return gcm;
}

const EVP_MD *floor_sha256() {
  static const EVP_MD *const sha =
      fetched_or_die(EVP_MD_fetch(nullptr, "SHA2-256", nullptr), "SHA2-256");
  return sha;
}

namespace {

// Encrypts (storing the tag) or decrypts (checking it) in one pass.
bool gcm_pass(int encrypt, const uint8_t *key, const uint8_t *nonce,
              const uint8_t *aad, int aad_len, const uint8_t *in, int len,
              uint8_t *out, uint8_t *tag) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  int body = 0;
  int last = 0;
  // The order matters: additional data goes in first, with a null output, then the body.
  // Decryption needs the expected tag before the final call, which checks it; encryption can read
  // the tag only after that call. The first failure stops the chain. No nonce length is set, so
  // GCM's default of 12 bytes applies.
  const bool ok =
      ctx != nullptr &&
      EVP_CipherInit_ex(ctx, floor_gcm(), nullptr, key, nonce, encrypt) == 1 &&
      EVP_CipherUpdate(ctx, nullptr, &n, aad, aad_len) == 1 &&
      EVP_CipherUpdate(ctx, out, &body, in, len) == 1 &&
      (encrypt ||
       EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1) &&
      EVP_CipherFinal_ex(ctx, out + body, &last) == 1 &&
      (!encrypt ||
       EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1);
  // Reached on failure too; freeing a null context does nothing.
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace

bool gcm_encrypt(const uint8_t *key, const uint8_t *nonce, const uint8_t *aad,
                 int aad_len, const uint8_t *in, int len, uint8_t *out,
                 uint8_t *tag) {
  return gcm_pass(1, key, nonce, aad, aad_len, in, len, out, tag);
}

// On false, `out` may already hold decrypted bytes, because they are written before the tag is
// checked.
bool gcm_decrypt(const uint8_t *key, const uint8_t *nonce, const uint8_t *aad,
                 int aad_len, const uint8_t *in, int len, uint8_t *out,
                 const uint8_t *tag) {
  // The set-tag request takes a writable pointer but only reads it.
  return gcm_pass(0, key, nonce, aad, aad_len, in, len, out,
                  const_cast<uint8_t *>(tag));
}

Bytes pattern_bytes(size_t n) {
  Bytes b(n);
  uint32_t x = 0x9e3779b9u;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, and the top byte is kept because the low bits of such
    // a generator repeat after short periods.
    x = x * 1664525u + 1013904223u;
    b[i] = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

}  // namespace corvane::bench
