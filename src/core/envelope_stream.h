// SPDX-License-Identifier: Apache-2.0
// The incremental sealer and opener: the one place the envelope's cipher
// runs, for whole messages in memory and for files streamed in chunks.
//
//   Sealer::begin(fields, draw, now, header)  header built, key derived
//   Sealer::update(in, n, out)                one chunk encrypted
//   Sealer::finish(header)                    tag and ciphertext_len written
//   Opener::begin(header, avail, pass, now)   header checked, key derived
//   Opener::start()                           cipher started, key wiped
//   Opener::update(in, n, out)                one chunk decrypted, NOT yet
//                                             authentic: use nothing of it
//   Opener::finish()                          tag verified: only now may the
//                                             output be used or published
#ifndef CORVANE_CORE_ENVELOPE_STREAM_H_
#define CORVANE_CORE_ENVELOPE_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/envelope_record.h"
#include "core/key_derivation.h"
#include "core/secret.h"
#include "core/thread_state.h"
#include "corvane.h"

namespace corvane {

// The random bytes of one seal: the first 32 seed the ephemeral block, the
// last 12 are the nonce.
inline constexpr size_t kSealDrawSize = 44;
inline constexpr size_t kDrawSeedOffset = 0;
inline constexpr size_t kDrawNonceOffset = 32;
using SealDraw = std::span<const uint8_t, kSealDrawSize>;
using HeaderView = std::span<uint8_t, kHeaderSize>;
using ConstHeaderView = std::span<const uint8_t, kHeaderSize>;

// What the caller of corvane_seal_envelope puts in the header. The texts
// must not be null; a null or empty passphrase seals without one.
struct SealFields {
  const char *sender;
  const char *recipient;
  const char *subject;
  const char *passphrase;
  uint32_t expiry_hours;
  int32_t user_flag;
};

// Seals one message in pieces. The header is complete only after finish():
// the tag and ciphertext_len lie outside the 732 authenticated bytes, so a
// file can be written ciphertext first and its header last. Use once:
// begin(), update() any number of times, finish().
class Sealer {
 public:
  Sealer() = default;
  Sealer(const Sealer &) = delete;
  Sealer &operator=(const Sealer &) = delete;

  // Fills the 760 bytes of `header` (tag and ciphertext_len still zero) from
  // `fields`, `draw` and `created_at`, derives the key and starts the cipher
  // with the first 732 bytes as additional data. CORVANE_ERR_CRYPTO when the
  // digest or cipher fails, CORVANE_ERR_NOMEM for the cipher context.
  [[nodiscard]] corvane_status begin(const SealFields &fields, SealDraw draw,
                                     uint64_t created_at, HeaderView header);
  // Encrypts `len` bytes of `in` into `len` bytes of `out` (the same buffer
  // or one that does not overlap it). CORVANE_ERR_CRYPTO once the message
  // would pass CORVANE_MAX_MESSAGE_LEN bytes, or when the cipher fails.
  [[nodiscard]] corvane_status update(const uint8_t *in, size_t len,
                                      uint8_t *out);
  // Writes the tag and ciphertext_len (the bytes given to update()) into
  // `header`, the same 760 bytes begin() filled. CORVANE_ERR_CRYPTO.
  [[nodiscard]] corvane_status finish(HeaderView header);

 private:
  std::optional<CipherLease> ctx_;
  uint64_t message_len_ = 0;
};

// Opens one envelope in pieces. Bytes that update() writes are NOT
// authenticated: the caller must neither publish nor act on any of them
// until finish() has returned CORVANE_OK, and must wipe them if it does not.
// Use once: begin(), start(), update() until ciphertext_len() bytes have
// gone through, finish().
class Opener {
 public:
  Opener() = default;
  Opener(const Opener &) = delete;
  Opener &operator=(const Opener &) = delete;

  // Checks `header` in the order corvane_open_envelope does, with `now` as
  // the time: the magic (CORVANE_ERR_INVALID), the expiry
  // (CORVANE_ERR_EXPIRED); then copies the header to `header_out` if not
  // null, derives the key (CORVANE_ERR_CRYPTO), checks that
  // `ciphertext_available` bytes after the header cover ciphertext_len
  // (CORVANE_ERR_INVALID) and that ciphertext_len is at most
  // CORVANE_MAX_MESSAGE_LEN (CORVANE_ERR_CRYPTO).
  [[nodiscard]] corvane_status begin(ConstHeaderView header,
                                     uint64_t ciphertext_available,
                                     const char *passphrase, uint64_t now,
                                     corvane_envelope_header *header_out);
  // The message length the header claims; valid after begin() succeeded.
  [[nodiscard]] uint32_t ciphertext_len() const { return ciphertext_len_; }
  // Starts the cipher with the key and additional data of begin() and wipes
  // the key. CORVANE_ERR_NOMEM for the context, CORVANE_ERR_CRYPTO.
  [[nodiscard]] corvane_status start();
  // Decrypts `len` bytes of `in` into `out` (same buffer or no overlap);
  // unauthenticated until finish(). CORVANE_ERR_CRYPTO when the bytes would
  // pass ciphertext_len() or the cipher fails.
  [[nodiscard]] corvane_status update(const uint8_t *in, size_t len,
                                      uint8_t *out);
  // Verifies the tag over the additional data and all ciphertext_len()
  // bytes. CORVANE_ERR_CRYPTO for a wrong passphrase, an altered envelope,
  // fewer bytes than ciphertext_len(), or a failing cipher.
  [[nodiscard]] corvane_status finish();

 private:
  std::optional<CipherLease> ctx_;
  SecretBytes<kKeySize> key_;
  uint8_t header_[kHeaderSize];
  uint32_t ciphertext_len_ = 0;
  uint64_t decrypted_len_ = 0;
};

}  // namespace corvane

#endif  // CORVANE_CORE_ENVELOPE_STREAM_H_
