// SPDX-License-Identifier: Apache-2.0
// What each thread keeps between calls: a batch of random bytes drawn with
// RAND_bytes (so an application's own random configuration applies), and
// a digest context, scrubbed after every use.
#ifndef CORVANE_CORE_THREAD_STATE_H_
#define CORVANE_CORE_THREAD_STATE_H_

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

namespace corvane {

struct GcmImplementation;
struct Sha256Implementation;

// Fills `len` bytes of `out` with fresh random bytes: RAND_bytes XORed with
// the kernel's getrandom, so that no two processes share them whatever
// OpenSSL takes for a fork. False if a source failed (then `out` holds
// nothing usable). Draws of up to kMaxBatchDraw bytes come from this
// thread's batch, refilled so when it runs short; every byte handed out is
// wiped from the batch as it is taken.
[[nodiscard]] bool draw_random(uint8_t *out, size_t len);

inline constexpr size_t kMaxBatchDraw = 64;

// How a batch is kept from being handed out twice across fork(): the child
// of a fork must never see its parent's bytes.
enum class ForkGuard {
  kWipeOnFork,  // the kernel zeroes the batch page in any child (and a
                // pthread_atfork handler outdates every batch in a child of
                // fork() as well)
  kNone,        // the kernel refused the advice, or the handlers could not
                // be had: no batching, every draw made when it is asked for
};

// The guard of this thread's batch, setting the batch up if need be.
ForkGuard thread_fork_guard();

// An AES-256-GCM context of the provider's own (see GcmImplementation) for
// one seal or open, made for it and freed (which wipes all it holds: key
// schedule, hash key, tag mask, keystream) on destruction; valid() is false
// when none could be made. Every step returns false on failure.
class CipherLease {
 public:
  CipherLease();
  CipherLease(const CipherLease &) = delete;
  CipherLease &operator=(const CipherLease &) = delete;
  ~CipherLease();
  [[nodiscard]] bool valid() const { return ctx_ != nullptr; }
  // Starts encrypting or decrypting with the 32-byte `key` (or, when null,
  // the key it holds) and the 12-byte `nonce`.
  [[nodiscard]] bool start(bool encrypt, const uint8_t *key,
                           const uint8_t *nonce);
  // `len` bytes of additional data when `out` is null, else `len` message
  // bytes from `in` to `out` (the same buffer or no overlap).
  [[nodiscard]] bool update(const uint8_t *in, size_t len, uint8_t *out);
  // Ends an encryption and writes its 16-byte tag.
  [[nodiscard]] bool finish_encrypt(uint8_t *tag);
  // Ends a decryption: true only if `tag` (16 bytes) verifies.
  [[nodiscard]] bool finish_decrypt(const uint8_t *tag);

 private:
  const GcmImplementation *gcm_;  // looked up once for all steps
  void *ctx_;
};

// A SHA-256 context of the provider's own (see Sha256Implementation),
// initialised and holding no input: this thread's kept one when it is free,
// else a fresh one (valid() is false when none could be had). It is
// re-initialised (wiping the digest state, which holds the last digest)
// before it is kept again. Steps return false on failure; then spoil() it.
class DigestLease {
 public:
  DigestLease();
  DigestLease(const DigestLease &) = delete;
  DigestLease &operator=(const DigestLease &) = delete;
  ~DigestLease();
  [[nodiscard]] bool valid() const { return ctx_ != nullptr; }
  // Made for this lease rather than kept from an earlier one.
  [[nodiscard]] bool fresh() const { return fresh_; }
  [[nodiscard]] bool update(const uint8_t *in, size_t len);
  // Writes the 32-byte digest of everything given to update().
  [[nodiscard]] bool final(uint8_t *out);
  // After a failed step: the context is freed, never kept.
  void spoil() { spoiled_ = true; }

 private:
  const Sha256Implementation *sha_;  // looked up once for all steps
  void *ctx_;
  bool fresh_ = false;
  bool spoiled_ = false;
};

// For tests. Wipes this thread's batch, so that the next draw refills it
// from RAND_bytes, and frees its kept digest context, so that the next call
// allocates and initialises a fresh one.
void discard_thread_batch();
// For tests. Batches set up from now on use at most `guard` (kNone: no
// batching); this thread's batch is dropped.
void limit_fork_guard(ForkGuard guard);
// For tests. Whether `p` lies in this thread's batch page.
bool in_thread_batch(const void *p);
// For tests. This thread's batch page, or null without batching.
const void *thread_batch_page();

}  // namespace corvane

#endif  // CORVANE_CORE_THREAD_STATE_H_
