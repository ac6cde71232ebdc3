// SPDX-License-Identifier: Apache-2.0
// Owners for secret bytes and heap buffers, so that every return path wipes
// keys and frees what it allocated without a line of its own.
#ifndef CORVANE_CORE_SECRET_H_
#define CORVANE_CORE_SECRET_H_

#include <openssl/crypto.h>
#include <sys/mman.h>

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

// From this size on, glibc's malloc always maps a buffer of its own (its
// mmap threshold never rises above 32 MiB), fresh from the kernel, so every
// 4 KiB page of it faults on first touch; for a 64 MiB envelope the faults
// cost more than the cipher. Advising transparent huge pages for the 2 MiB
// blocks inside the buffer cuts them 512-fold. The mapping goes away with the
// buffer, so the advice outlives nothing.
inline constexpr size_t kHugePageAdviceMin = size_t{32} << 20;
inline constexpr uintptr_t kHugePageSize = uintptr_t{2} << 20;

// Only advice: a kernel without transparent huge pages, or one that declines,
// leaves the buffer as it was, so the result is ignored.
inline void advise_huge_pages(void *p, size_t n) {
  const auto start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t first = (start + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const uintptr_t end = (start + n) & ~(kHugePageSize - 1);
  if (end > first) {
    (void)madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
  }
}

// malloc(n) for every buffer the library allocates for data, advised as
// above when it is that large. A zero-byte request still yields a distinct,
// freeable pointer.
[[nodiscard]] inline void *allocate_buffer(size_t n) {
  void *p = std::malloc(n == 0 ? 1 : n);
  if (p != nullptr && n >= kHugePageAdviceMin) {
    advise_huge_pages(p, n);
  }
  return p;
}

inline HeapBytes allocate_bytes(size_t n) {
  return HeapBytes(static_cast<uint8_t *>(allocate_buffer(n)));
}

}  // namespace corvane

#endif  // CORVANE_CORE_SECRET_H_
