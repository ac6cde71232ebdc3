// SPDX-License-Identifier: Apache-2.0
// The unnamed spool file in $TMPDIR, and the check of a copy read again.
#include "frontends/spool.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/algorithms.h"
#include "core/thread_state.h"
#include "frontends/file_io.h"

namespace corvane {

// Holds one descriptor from open() through positioned reads and writes until the destructor closes
// it; a failing call goes through fail(), which keeps its errno for the caller.
Spool::~Spool() { close_fd(fd_); }

corvane_status Spool::fail() {
  // A zero errno becomes EIO, because failed() reads a zero error_ as no failure.
  error_ = errno != 0 ? errno : EIO;
  return CORVANE_ERR_IO;
}

corvane_status Spool::open() {
  const char *dir = std::getenv("TMPDIR");
  if (dir != nullptr && dir[0] != '\0') {
    dir_ = dir;
  }
  fd_ = ::open(dir_, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  return fd_ >= 0 ? CORVANE_OK : fail();
}

corvane_status Spool::write_at(uint64_t offset, const uint8_t *data,
                               size_t len) {
  return pwrite_all(fd_, offset, data, len) ? CORVANE_OK : fail();
}

corvane_status Spool::read_at(uint64_t offset, uint8_t *out, size_t len) {
  return pread_all(fd_, offset, out, len) ? CORVANE_OK : fail();
}

corvane_status Spool::changed() {
  errno = EBADMSG;
  return fail();
}

namespace {

constexpr size_t kTagSize = 16;
constexpr size_t kNonceSize = 12;

}  // namespace

corvane_status CopyCheck::reserve(uint64_t len, size_t piece_len) {
  piece_len_ = piece_len != 0 ? piece_len : 1;  // no pieces in an empty copy
  const uint64_t pieces = len / piece_len_ + 1;
  tags_ = allocate_bytes(static_cast<size_t>(pieces) * kTagSize);
  if (!tags_) {
    return CORVANE_ERR_NOMEM;
  }
  return draw_random(key_.data(), key_.size()) ? CORVANE_OK
                                               : CORVANE_ERR_KEYGEN;
}

corvane_status CopyCheck::tag_of(uint64_t offset, const uint8_t *data,
                                 size_t len, uint8_t *tag) const {
  uint8_t nonce[kNonceSize] = {};
  const uint64_t piece = offset / piece_len_;
  for (size_t i = 0; i < sizeof piece; ++i) {
    nonce[i] = static_cast<uint8_t>(piece >> (8 * i));
  }
  CipherLease gmac;
  if (!gmac.valid()) {
    return unless_algorithm_missing(CORVANE_ERR_NOMEM);
  }
  return gmac.start(true, key_.data(), nonce) &&
                 (len == 0 || gmac.update(data, len, nullptr)) &&
                 gmac.finish_encrypt(tag)
             ? CORVANE_OK
             : CORVANE_ERR_CRYPTO;
}

corvane_status CopyCheck::note(uint64_t offset, const uint8_t *data,
                               size_t len) {
  return tag_of(offset, data, len,
                tags_.data() + offset / piece_len_ * kTagSize);
}

corvane_status CopyCheck::check(uint64_t offset, const uint8_t *data,
                                size_t len) const {
  uint8_t tag[kTagSize];
  const corvane_status status = tag_of(offset, data, len, tag);
  if (status != CORVANE_OK) {
    return status;
  }
  if (CRYPTO_memcmp(tag, tags_.data() + offset / piece_len_ * kTagSize,
                    kTagSize) != 0) {
    errno = EBADMSG;
    return CORVANE_ERR_IO;
  }
  return CORVANE_OK;
}

}  // namespace corvane
