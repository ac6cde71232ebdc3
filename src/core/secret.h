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
// out of scope: all of it, or only the first bytes once told that no others
// were written (bytes that never held a secret need no wipe).
template <size_t N>
class SecretBytes {
 public:
  SecretBytes() = default;
  SecretBytes(const SecretBytes &) = delete;
  SecretBytes &operator=(const SecretBytes &) = delete;
  ~SecretBytes() { OPENSSL_cleanse(bytes_, written_); }

  uint8_t *data() { return bytes_; }
  [[nodiscard]] const uint8_t *data() const { return bytes_; }
  static constexpr size_t size() { return N; }
  // Only bytes_[0, n) were ever written.
  void written(size_t n) { written_ = n < N ? n : N; }

 private:
  uint8_t bytes_[N];
  size_t written_ = N;
};

}  // namespace corvane

#endif  // CORVANE_CORE_SECRET_H_
