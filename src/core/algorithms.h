// SPDX-License-Identifier: Apache-2.0
// The libcrypto algorithms the envelope uses, fetched once per process.
#ifndef CORVANE_CORE_ALGORITHMS_H_
#define CORVANE_CORE_ALGORITHMS_H_

#include <openssl/core_dispatch.h>
#include <openssl/evp.h>

#include "corvane.h"

namespace corvane {

// AES-256-GCM and SHA-256 from the default library context. Fetched on first
// use and kept for the life of the process; later calls take no lock and do
// no lookup. Null only if the fetch itself fails (it is retried next time).
[[nodiscard]] const EVP_CIPHER *aes_256_gcm();
[[nodiscard]] const EVP_MD *sha256();

// The functions of aes_256_gcm()'s implementation in its provider (the one
// the application's configuration chose: of the provider's implementations
// of that name, the one a fetch by its own properties gives back as the
// fetched algorithm), called without the EVP layer:
// in OpenSSL 3.0 every EVP init asks the provider for the key length
// through a parameter look-up, and every tag request is a control call
// turned into another, about a third of a small round trip. Contexts are
// the provider's own (newctx/freectx); lengths are the envelope's.
struct GcmImplementation {
  void *provctx;
  OSSL_FUNC_cipher_newctx_fn *newctx;
  OSSL_FUNC_cipher_freectx_fn *freectx;
  OSSL_FUNC_cipher_encrypt_init_fn *encrypt_init;
  OSSL_FUNC_cipher_decrypt_init_fn *decrypt_init;
  OSSL_FUNC_cipher_update_fn *update;
  OSSL_FUNC_cipher_final_fn *final;
  OSSL_FUNC_cipher_get_ctx_params_fn *get_ctx_params;
  OSSL_FUNC_cipher_set_ctx_params_fn *set_ctx_params;
};

// Looked up once per process, after aes_256_gcm() first succeeds; null
// until then, or if the provider lacks one of the functions.
[[nodiscard]] const GcmImplementation *aes_256_gcm_implementation();

// The same for sha256(): EVP's digest init alone costs about as much as
// hashing the key input.
struct Sha256Implementation {
  void *provctx;
  OSSL_FUNC_digest_newctx_fn *newctx;
  OSSL_FUNC_digest_freectx_fn *freectx;
  OSSL_FUNC_digest_init_fn *init;
  OSSL_FUNC_digest_update_fn *update;
  OSSL_FUNC_digest_final_fn *final;
};
[[nodiscard]] const Sha256Implementation *sha256_implementation();

// `status` (the failure a step reported), or CORVANE_ERR_ALGORITHM when
// libcrypto offers no AES-256-GCM or SHA-256 implementation to call, which
// is then why the step failed.
[[nodiscard]] corvane_status unless_algorithm_missing(corvane_status status);

}  // namespace corvane

#endif  // CORVANE_CORE_ALGORITHMS_H_
