// SPDX-License-Identifier: Apache-2.0
// A private file without a name for ciphertext that waits for its header:
// it never has a name, so nothing of it outlives the process. And the check
// that a copy read again gives back what was first read from it.
#ifndef CORVANE_FRONTENDS_SPOOL_H_
#define CORVANE_FRONTENDS_SPOOL_H_

#include <cstddef>
#include <cstdint>

#include "core/heap.h"
#include "core/secret.h"
#include "corvane.h"

namespace corvane {

class Spool {
 public:
  Spool() = default;
  Spool(const Spool &) = delete;
  Spool &operator=(const Spool &) = delete;
  ~Spool();

  // Makes the file (O_TMPFILE, mode 0600) in $TMPDIR, or /tmp when that is
  // not set. CORVANE_ERR_IO, with failed() and error() set, when it cannot
  // be made there: nothing falls back to memory.
  [[nodiscard]] corvane_status open();
  // The open spool, to read it as a ByteSource.
  [[nodiscard]] int fd() const { return fd_; }
  // The directory the spool is (or was to be) made in.
  [[nodiscard]] const char *dir() const { return dir_; }
  [[nodiscard]] corvane_status write_at(uint64_t offset, const uint8_t *data,
                                        size_t len);
  [[nodiscard]] corvane_status read_at(uint64_t offset, uint8_t *out,
                                       size_t len);
  // Whether a step of the spool failed, and its errno.
  [[nodiscard]] bool failed() const { return error_ != 0; }
  [[nodiscard]] int error() const { return error_; }
  // Marks the spool failed with EBADMSG: what it gave back is not what was
  // put in (its storage changed it). CORVANE_ERR_IO.
  [[nodiscard]] corvane_status changed();

 private:
  [[nodiscard]] corvane_status fail();

  int fd_ = -1;
  const char *dir_ = "/tmp";
  int error_ = 0;
};

// The tags of a copy's pieces as a first pass read them, so that a second
// pass takes back only what the first verified: a spool whose storage
// someone else can change (a network or FUSE $TMPDIR), or a private source
// read again. Each tag is a GMAC (AES-256-GCM over the piece as additional
// data) under a random key held only here, with the piece's number as its
// nonce: a changed piece cannot be given a matching tag. Pieces start at
// multiples of the piece length.
class CopyCheck {
 public:
  // Room for the pieces of `len` bytes read `piece_len` at a time, and the
  // key. CORVANE_ERR_NOMEM, CORVANE_ERR_KEYGEN.
  [[nodiscard]] corvane_status reserve(uint64_t len, size_t piece_len);
  // Notes the piece of `len` bytes at `offset`. CORVANE_ERR_CRYPTO when the
  // cipher fails (CORVANE_ERR_NOMEM, CORVANE_ERR_ALGORITHM).
  [[nodiscard]] corvane_status note(uint64_t offset, const uint8_t *data,
                                    size_t len);
  // Whether the piece at `offset` is the one noted there: CORVANE_OK, else
  // CORVANE_ERR_IO with errno EBADMSG (or what note() returns).
  [[nodiscard]] corvane_status check(uint64_t offset, const uint8_t *data,
                                     size_t len) const;

 private:
  [[nodiscard]] corvane_status tag_of(uint64_t offset, const uint8_t *data,
                                      size_t len, uint8_t *tag) const;

  SecretBytes<32> key_;
  HeapBytes tags_;
  size_t piece_len_ = 1;
};

}  // namespace corvane

#endif  // CORVANE_FRONTENDS_SPOOL_H_
