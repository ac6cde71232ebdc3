// SPDX-License-Identifier: Apache-2.0
// The libcrypto algorithms the envelope uses, fetched once per process.
#ifndef CORVANE_CORE_ALGORITHMS_H_
#define CORVANE_CORE_ALGORITHMS_H_

#include <openssl/evp.h>

namespace corvane {

// AES-256-GCM and SHA-256 from the default library context. Fetched on first
// use and kept for the life of the process; later calls take no lock and do
// no lookup. Null only if the fetch itself fails (it is retried next time).
[[nodiscard]] const EVP_CIPHER *aes_256_gcm();
[[nodiscard]] const EVP_MD *sha256();

}  // namespace corvane

#endif  // CORVANE_CORE_ALGORITHMS_H_
