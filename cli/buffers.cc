// SPDX-License-Identifier: Apache-2.0
// The tool's buffer owners: growth, wiping and release.
#include "buffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace corvane::cli {

// Both owners release malloc memory on destruction; WipedBuffer zeroes its block first,
// LibraryBuffer only when asked to.
WipedBuffer::~WipedBuffer() { clear(); }

void WipedBuffer::clear() {
  if (data_ != nullptr) {
    // Covers the whole capacity, and unlike memset is not optimized away before the free.
    explicit_bzero(data_, capacity_);
    std::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
}

void WipedBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) {
    return;
  }
  // realloc could move the bytes and free the old block unwiped, so the copy is made by hand.
  auto *grown = static_cast<uint8_t *>(std::malloc(capacity));
  if (grown == nullptr) {
    throw std::bad_alloc();
  }
  if (data_ != nullptr) {
    std::memcpy(grown, data_, size_);
    explicit_bzero(data_, capacity_);
    std::free(data_);
  }
  data_ = grown;
  capacity_ = capacity;
}

void WipedBuffer::append(const void *bytes, size_t len) {
  // The extra byte leaves room for terminate(): with 90 of 100 bytes used, appending 10 needs 101
  // and grows to 200.
  if (size_ + len + 1 > capacity_) {
    reserve(std::max(size_ + len + 1, capacity_ * 2));
  }
  std::memcpy(data_ + size_, bytes, len);
  size_ += len;
}

void WipedBuffer::terminate() {
  reserve(size_ + 1);
  data_[size_] = 0;
}

LibraryBuffer::~LibraryBuffer() {
  if (bytes_ != nullptr) {
    if (wipe_ == Wipe::kYes) {
      explicit_bzero(bytes_, len_);
    }
    std::free(bytes_);
  }
}

void LibraryBuffer::measure_text() {
  // Needs zero-terminated text; the length found is also what the destructor wipes.
  len_ = std::strlen(reinterpret_cast<char *>(bytes_));
}

}  // namespace corvane::cli
