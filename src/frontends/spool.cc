// SPDX-License-Identifier: Apache-2.0
// The unnamed spool file in $TMPDIR, and the check of a copy read again.
#include "frontends/spool.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/thread_state.h"
#include "frontends/file_io.h"

namespace corvane {

Spool::~Spool() { close_fd(fd_); }

corvane_status Spool::fail() {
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

constexpr size_t kDigestSize = 32;

[[nodiscard]] bool digest_of(const uint8_t *data, size_t len,
                             uint8_t (&out)[kDigestSize]) {
  DigestLease digest;
  const bool made =
      digest.valid() && digest.update(data, len) && digest.final(out);
  if (!made) {
    digest.spoil();
  }
  return made;
}

}  // namespace

corvane_status CopyCheck::reserve(uint64_t len, size_t piece_len) {
  piece_len_ = piece_len != 0 ? piece_len : 1;  // no pieces in an empty copy
  const uint64_t pieces = len / piece_len_ + 1;
  digests_ = allocate_bytes(static_cast<size_t>(pieces) * kDigestSize);
  return digests_ ? CORVANE_OK : CORVANE_ERR_NOMEM;
}

corvane_status CopyCheck::note(uint64_t offset, const uint8_t *data,
                               size_t len) {
  uint8_t *slot = digests_.data() + offset / piece_len_ * kDigestSize;
  uint8_t made[kDigestSize];
  if (!digest_of(data, len, made)) {
    return CORVANE_ERR_CRYPTO;
  }
  std::memcpy(slot, made, kDigestSize);
  return CORVANE_OK;
}

corvane_status CopyCheck::check(uint64_t offset, const uint8_t *data,
                                size_t len) const {
  const uint8_t *slot = digests_.data() + offset / piece_len_ * kDigestSize;
  uint8_t made[kDigestSize];
  if (!digest_of(data, len, made)) {
    return CORVANE_ERR_CRYPTO;
  }
  if (CRYPTO_memcmp(made, slot, kDigestSize) != 0) {
    errno = EBADMSG;
    return CORVANE_ERR_IO;
  }
  return CORVANE_OK;
}

}  // namespace corvane
