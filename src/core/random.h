// SPDX-License-Identifier: Apache-2.0
// The library's random source: RAND_bytes (so an application's own random
// configuration applies), handed out from a per-thread batch so that short
// draws do not take the random source's lock.
#ifndef CORVANE_CORE_RANDOM_H_
#define CORVANE_CORE_RANDOM_H_

#include <cstddef>
#include <cstdint>

namespace corvane {

// Fills `len` bytes of `out` with fresh random bytes; false if the source
// failed (then `out` holds nothing usable). Draws of up to kMaxBatchDraw
// bytes come from this thread's batch, refilled with RAND_bytes when it runs
// short; every byte handed out is wiped from the batch as it is taken.
[[nodiscard]] bool draw_random(uint8_t *out, size_t len);

inline constexpr size_t kMaxBatchDraw = 64;

// How a batch is kept from being handed out twice across fork(): the child
// of a fork must never see its parent's bytes.
enum class ForkGuard {
  kWipeOnFork,  // the kernel zeroes the batch page in the child
  kGeneration,  // a pthread_atfork handler outdates every batch in the child
  kNone,        // neither could be had: no batching, every draw is RAND_bytes
};

// The guard of this thread's batch, setting the batch up if need be.
ForkGuard thread_fork_guard();

// For tests. Wipes this thread's batch, so that the next draw refills it
// from RAND_bytes.
void discard_thread_batch();
// For tests. Batches set up from now on use at most `guard` (kGeneration:
// no MADV_WIPEONFORK; kNone: no batching); this thread's batch is dropped.
void limit_fork_guard(ForkGuard guard);
// For tests. Whether `p` lies in this thread's batch page.
bool in_thread_batch(const void *p);

}  // namespace corvane

#endif  // CORVANE_CORE_RANDOM_H_
