// SPDX-License-Identifier: Apache-2.0
// The libcrypto algorithms the envelope uses, fetched once per process.
#ifndef CORVANE_CORE_ALGORITHMS_H_
#define CORVANE_CORE_ALGORITHMS_H_

#include <openssl/evp.h>

#include <memory>

namespace corvane {

// AES-256-GCM and SHA-256 from the default library context. Fetched on first
// use and kept for the life of the process; later calls take no lock and do
// no lookup. Null only if the fetch itself fails (it is retried next time).
[[nodiscard]] const EVP_CIPHER *aes_256_gcm();
[[nodiscard]] const EVP_MD *sha256();

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

}  // namespace corvane

#endif  // CORVANE_CORE_ALGORITHMS_H_
