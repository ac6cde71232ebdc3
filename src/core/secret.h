// SPDX-License-Identifier: Apache-2.0
// The owner of a fixed-size secret (a key, a seed, derivation scratch), so
// that every return path wipes it without a line of its own.
#ifndef CORVANE_CORE_SECRET_H_
#define CORVANE_CORE_SECRET_H_

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>

namespace corvane {

// A fixed-size stack buffer that is wiped with OPENSSL_cleanse when it goes
// out of scope.
template <size_t N>
class SecretBytes {
 public:
  SecretBytes() = default;
  SecretBytes(const SecretBytes &) = delete;
  SecretBytes &operator=(const SecretBytes &) = delete;
  ~SecretBytes() { OPENSSL_cleanse(bytes_, N); }

  uint8_t *data() { return bytes_; }
  [[nodiscard]] const uint8_t *data() const { return bytes_; }
  static constexpr size_t size() { return N; }

 private:
  uint8_t bytes_[N];
};

}  // namespace corvane

#endif  // CORVANE_CORE_SECRET_H_
