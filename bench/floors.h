// SPDX-License-Identifier: Apache-2.0
// The floors the suite measures our functions against: the bare libcrypto
// calls that any implementation of the same job has to make, with nothing of
// ours around them.
#ifndef CORVANE_BENCH_FLOORS_H_
#define CORVANE_BENCH_FLOORS_H_

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::bench {

using Bytes = std::vector<uint8_t>;

// AES-256-GCM and SHA-256, fetched once for the whole run; immutable after
// that, so every thread may use them.
const EVP_CIPHER *floor_gcm();
const EVP_MD *floor_sha256();

// One AES-256-GCM pass over `len` bytes with `aad_len` bytes of additional
// data, on a context created and freed inside the call. Encryption writes the
// 16-byte tag to `tag`; decryption is true only when `tag` verifies.
bool gcm_encrypt(const uint8_t *key, const uint8_t *nonce, const uint8_t *aad,
                 int aad_len, const uint8_t *in, int len, uint8_t *out,
                 uint8_t *tag);
bool gcm_decrypt(const uint8_t *key, const uint8_t *nonce, const uint8_t *aad,
                 int aad_len, const uint8_t *in, int len, uint8_t *out,
                 const uint8_t *tag);

// `n` bytes of a fixed pattern (not all equal, so no base64 shortcut helps).
Bytes pattern_bytes(size_t n);

}  // namespace corvane::bench

#endif  // CORVANE_BENCH_FLOORS_H_
