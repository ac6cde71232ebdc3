// SPDX-License-Identifier: Apache-2.0
// The owner of every malloc'd buffer the library holds: bytes or text, freed
// on every return path unless released to the caller, wiped first if asked.
#ifndef CORVANE_CORE_HEAP_H_
#define CORVANE_CORE_HEAP_H_

#include <openssl/crypto.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace corvane {

// Whether a buffer is wiped before it goes back to the heap: yes for a
// message, its ciphertext's plaintext or a passphrase, no for an envelope.
enum class Wipe : bool { kNo, kYes };

// A malloc'd array of `size()` one-byte elements. A call that hands back a
// malloc'd buffer through out-arguments fills it with out_data()/out_size().
template <typename T>
class HeapArray {
  static_assert(sizeof(T) == 1);

 public:
  HeapArray() = default;
  // Empty, as a unique_ptr from nullptr: `return nullptr;` for "none".
  HeapArray(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  explicit HeapArray(T *data, uint64_t len = 0, Wipe wipe = Wipe::kNo)
      : data_(data), len_(len), wipe_(wipe) {}
  HeapArray(HeapArray &&other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        len_(std::exchange(other.len_, 0)),
        wipe_(other.wipe_) {}
  HeapArray &operator=(HeapArray &&other) noexcept {
    if (this != &other) {
      reset();
      data_ = std::exchange(other.data_, nullptr);
      len_ = std::exchange(other.len_, 0);
      wipe_ = other.wipe_;
    }
    return *this;
  }
  HeapArray(const HeapArray &) = delete;
  HeapArray &operator=(const HeapArray &) = delete;
  ~HeapArray() { reset(); }

  [[nodiscard]] T *get() const { return data_; }
  [[nodiscard]] T *data() const { return data_; }
  [[nodiscard]] uint64_t size() const { return len_; }
  T &operator[](size_t i) const { return data_[i]; }
  explicit operator bool() const { return data_ != nullptr; }
  bool operator==(std::nullptr_t) const { return data_ == nullptr; }

  // Hands the buffer over; nothing is wiped or freed here any more.
  T *release() {
    len_ = 0;
    return std::exchange(data_, nullptr);
  }
  // Wipes (if asked) and frees the buffer held, then holds `data`.
  void reset(T *data = nullptr, uint64_t len = 0) {
    if (data_ != nullptr) {
      if (wipe_ == Wipe::kYes) {
        OPENSSL_cleanse(data_, len_);
      }
      std::free(data_);
    }
    data_ = data;
    len_ = len;
  }
  // Out-arguments for a call that hands this owner a malloc'd result.
  T **out_data() {
    reset();
    return &data_;
  }
  uint64_t *out_size() { return &len_; }

 private:
  T *data_ = nullptr;
  uint64_t len_ = 0;
  Wipe wipe_ = Wipe::kNo;
};

using HeapBytes = HeapArray<uint8_t>;
using HeapText = HeapArray<char>;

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

// `n` bytes from allocate_buffer, owned; empty (false) when out of memory.
[[nodiscard]] inline HeapBytes allocate_bytes(size_t n, Wipe wipe = Wipe::kNo) {
  auto *p = static_cast<uint8_t *>(allocate_buffer(n));
  return HeapBytes(p, p != nullptr ? n : 0, wipe);
}

// Room for `n` characters of text, owned; empty when out of memory.
[[nodiscard]] inline HeapText allocate_text(size_t n, Wipe wipe = Wipe::kNo) {
  auto *p = static_cast<char *>(allocate_buffer(n));
  return HeapText(p, p != nullptr ? n : 0, wipe);
}

}  // namespace corvane

#endif  // CORVANE_CORE_HEAP_H_
