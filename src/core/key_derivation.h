// SPDX-License-Identifier: Apache-2.0
// The content key of an envelope: SHA-256 over the first 32 bytes of its
// ephemeral block, the passphrase (first 256 bytes) and a fixed label.
#ifndef CORVANE_CORE_KEY_DERIVATION_H_
#define CORVANE_CORE_KEY_DERIVATION_H_

#include <cstddef>
#include <cstdint>

#include "corvane.h"

namespace corvane {

inline constexpr size_t kKeySize = 32;
inline constexpr size_t kKeyBlockPrefix = 32;
inline constexpr size_t kMaxPassphraseLen = CORVANE_PASSPHRASE_COUNTED_LEN;

// Derives the 32-byte key from `block` (at least 32 readable bytes) and an
// optional passphrase (null and "" both mean none). False if the digest
// failed; `key_out` is then not a usable key.
[[nodiscard]] bool derive_key(const uint8_t *block, const char *passphrase,
                              uint8_t *key_out);

}  // namespace corvane

#endif  // CORVANE_CORE_KEY_DERIVATION_H_
