// SPDX-License-Identifier: Apache-2.0
// derive_key: SHA-256 over the key block prefix, passphrase and label.
#include "core/key_derivation.h"

#include <cstring>

#include "core/secret.h"
#include "core/thread_state.h"

namespace corvane {
namespace {

// Separates this derivation from any other SHA-256 over similar bytes.
// Fixed forever: every envelope ever sealed depends on these 36 bytes.
constexpr char kKdfLabel[] = "corvane/envelope/content-key/aes-256";
constexpr size_t kKdfLabelLen = sizeof(kKdfLabel) - 1;
static_assert(kKdfLabelLen == 36);

constexpr size_t kScratchSize = 512;
static_assert(kKeyBlockPrefix + kMaxPassphraseLen + kKdfLabelLen <=
              kScratchSize);

}  // namespace

bool derive_key(const uint8_t *block, const char *passphrase,
                uint8_t *key_out) {
  SecretBytes<kScratchSize> scratch;
  uint8_t *p = scratch.data();
  std::memcpy(p, block, kKeyBlockPrefix);
  p += kKeyBlockPrefix;
  if (passphrase != nullptr) {
    size_t n = strnlen(passphrase, kMaxPassphraseLen);
    std::memcpy(p, passphrase, n);
    p += n;
  }
  std::memcpy(p, kKdfLabel, kKdfLabelLen);
  p += kKdfLabelLen;
  scratch.written(static_cast<size_t>(p - scratch.data()));

  static_assert(kKeySize == 32);
  DigestLease digest;
  const bool derived =
      digest.valid() &&
      digest.update(scratch.data(), static_cast<size_t>(p - scratch.data())) &&
      digest.final(key_out);
  if (!derived) {
    digest.spoil();
  }
  return derived;
}

}  // namespace corvane
