// Owners for secret bytes and heap buffers, so that every return path wipes
// keys and frees what it allocated without a line of its own.
#ifndef CORVANE_CORE_SECRET_H_
#define CORVANE_CORE_SECRET_H_

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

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
  const uint8_t *data() const { return bytes_; }
  static constexpr size_t size() { return N; }

 private:
  uint8_t bytes_[N];
};

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};

// A malloc'd buffer that is freed unless it is released to the caller.
using HeapBytes = std::unique_ptr<uint8_t[], FreeDeleter>;

inline HeapBytes allocate_bytes(size_t n) {
  // A zero-byte request still yields a distinct, freeable pointer.
  return HeapBytes(static_cast<uint8_t *>(std::malloc(n == 0 ? 1 : n)));
}

}  // namespace corvane

#endif  // CORVANE_CORE_SECRET_H_
