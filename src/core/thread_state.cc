// SPDX-License-Identifier: Apache-2.0
// The per-thread random batch and kept digest context: set-up, fork guards,
// release.
#include "core/thread_state.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/algorithms.h"

#ifndef MADV_WIPEONFORK
#define MADV_WIPEONFORK 18
#endif

// In OpenSSL 3.0 every RAND_bytes call locks the DRBG that reseeds the
// thread's own one (to read its reseed counter) and asks getpid() whether the
// process forked, so a 44-byte draw costs about as much as 4 KiB, and threads
// drawing at once queue on that lock. One page of random bytes per thread,
// drawn 44 bytes at a time, takes the lock once per 91 seals.
//
// What can go wrong with such a cache, and what stops it here:
// - fork: the child must never hand out its parent's bytes. The page is
//   advised MADV_WIPEONFORK, so the kernel gives the child zeroes (and a
//   count of 0), also for children made without fork()'s handlers (_Fork,
//   clone); a pthread_atfork handler outdates every batch in the child as
//   well. Where the kernel refuses the advice (an old kernel, a seccomp
//   filter) nothing is batched: the handler alone misses _Fork and clone,
//   and no cheap mark tells such a child from its parent (a process id
//   does not: in a new pid namespace the child of a namespace's first
//   process is also its namespace's process 1). Without the handlers there
//   is no batching either.
// - a child that OpenSSL takes for its parent: OpenSSL 3.0 tells a child by
//   its process id, so a child made without fork handlers in a new pid
//   namespace by its namespace's first process (process 1 in both) gets
//   its parent's next RAND_bytes. Every batch filled, and every draw not
//   batched, is therefore XORed with as many bytes from the kernel
//   (getrandom), which no two processes share: at least as random as
//   either source, and unique to the process. One system call per batch.
// - thread exit: a thread-specific key's destructor wipes and unmaps the
//   thread's batch. (A key rather than thread_local: C++ thread-local
//   destructors need the C++ runtime, and any thread-local storage in a
//   shared object the dynamic loader's __tls_get_addr.)
// - unloading: the shared object is linked -z nodelete, so dlclose never
//   unmaps it. The C library reads a key's destructor and calls it with no
//   lock held, so a thread that is exiting may enter destroy_batch after an
//   unload has begun, and no handshake of ours can cover the moment between
//   that read and the call; only code that stays mapped can. Staying costs
//   one mapping of the object, and a later dlopen finds it as it was.
// - process exit: nothing is released. Other threads may still be drawing
//   then, and the kernel takes the pages back; what the pages and contexts
//   hold stays reachable from g_batches for leak checkers.
// - a handed-out draw: wiped from the page as it is taken.
//
// The digest context is kept for the same reason: a fresh one costs
// parameter look-ups and two atomic updates of the shared reference count of
// the one fetched algorithm, the line every thread fights over. It is
// re-initialised before every return to the caller (its state, which holds
// the last digest, that is a key, wiped). The cipher's context is the
// provider's own, made and freed (wiped) by each call: that touches no
// shared count, and costs less than re-keying a kept one to scrub it.

namespace corvane {
namespace {

constexpr size_t kPageSize = 4096;
constexpr size_t kPageHeaderSize = 64;

// The page of random bytes. In the child of a fork it reads as zeroes,
// `left` included, so the child refills it before handing out anything.
struct Page {
  uint32_t left;        // unused bytes: bytes[0, left)
  uint32_t generation;  // g_generation when filled
  uint8_t header_rest[kPageHeaderSize - 8];
  uint8_t bytes[kPageSize - kPageHeaderSize];
};
static_assert(sizeof(Page) == kPageSize);

// One thread's batch: this record on the heap and its Page mapped on its
// own. Listed in g_batches under g_lock, which is what leak checkers see
// the kept digest context through (they do not search mapped pages); the record
// stays whole in a child, so the list does too.
struct Batch {
  Page *page;
  Batch *prev;
  Batch *next;
  void *digest;  // kept, initialised and empty (the provider's); or null
};

// The key's value for a thread that cannot have a batch: not a record.
void *const kNoBatch = reinterpret_cast<void *>(1);

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
Batch *g_batches = nullptr;                  // under g_lock
ForkGuard g_limit = ForkGuard::kWipeOnFork;  // under g_lock
// Counts forks in the children; a page filled before the last one is stale.
std::atomic<uint32_t> g_generation{0};

pthread_once_t g_once = PTHREAD_ONCE_INIT;
pthread_key_t g_key;
bool g_key_made = false;
bool g_fork_handlers_made = false;

void unlink_locked(Batch *b) {
  (b->prev != nullptr ? b->prev->next : g_batches) = b->next;
  if (b->next != nullptr) {
    b->next->prev = b->prev;
  }
}

void free_contexts(Batch *b) {
  if (void *digest = std::exchange(b->digest, nullptr)) {
    sha256_implementation()->freectx(digest);  // wipes what it holds
  }
}

void unmap_batch(Batch *b) {
  free_contexts(b);
  OPENSSL_cleanse(b->page, sizeof *b->page);
  (void)munmap(b->page, sizeof *b->page);
  std::free(b);
}

// Thread exit (the key's destructor).
void destroy_batch(void *value) {
  if (value == kNoBatch) {
    return;
  }
  auto *b = static_cast<Batch *>(value);
  pthread_mutex_lock(&g_lock);
  unlink_locked(b);
  pthread_mutex_unlock(&g_lock);
  unmap_batch(b);
}

// The list lock is held across fork, so that the child never inherits it
// locked by a thread that does not exist there.
void before_fork() { pthread_mutex_lock(&g_lock); }
void after_fork_in_parent() { pthread_mutex_unlock(&g_lock); }
void after_fork_in_child() {
  g_generation.fetch_add(1, std::memory_order_relaxed);
  pthread_mutex_unlock(&g_lock);
}

void set_up_process() {
  g_key_made = pthread_key_create(&g_key, destroy_batch) == 0;
  g_fork_handlers_made = pthread_atfork(before_fork, after_fork_in_parent,
                                        after_fork_in_child) == 0;
}

// This thread's batch, set up on its first draw; null for no batching.
Batch *set_up_batch() {
  // Marked first: a thread whose record or mapping fails tries no more.
  if (pthread_setspecific(g_key, kNoBatch) != 0) {
    return nullptr;
  }
  auto *b = static_cast<Batch *>(std::calloc(1, sizeof(Batch)));  // no contexts
  if (b == nullptr) {
    return nullptr;
  }
  void *map = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) {
    std::free(b);
    return nullptr;
  }
  b->page = static_cast<Page *>(map);
  // Random bytes have no place in a core dump; only advice.
  (void)madvise(b->page, kPageSize, MADV_DONTDUMP);
  pthread_mutex_lock(&g_lock);
  const bool usable = g_limit != ForkGuard::kNone &&
                      madvise(b->page, kPageSize, MADV_WIPEONFORK) == 0;
  if (usable) {
    b->prev = nullptr;
    b->next = g_batches;
    if (g_batches != nullptr) {
      g_batches->prev = b;
    }
    g_batches = b;
    (void)pthread_setspecific(g_key, b);  // the slot exists: cannot fail
  }
  pthread_mutex_unlock(&g_lock);
  if (!usable) {
    (void)munmap(map, kPageSize);
    std::free(b);
    return nullptr;
  }
  return b;
}

Batch *thread_batch() {
  (void)pthread_once(&g_once, set_up_process);
  if (!g_key_made || !g_fork_handlers_made) {
    return nullptr;
  }
  void *value = pthread_getspecific(g_key);
  if (value == nullptr) {
    return set_up_batch();
  }
  return value == kNoBatch ? nullptr : static_cast<Batch *>(value);
}

// Fills `out` with RAND_bytes, XORed with bytes of the kernel's own (see
// above). False if either source failed; `out` then holds nothing usable.
[[nodiscard]] bool fill_random(uint8_t *out, size_t len) {
  if (len > INT_MAX || RAND_bytes(out, static_cast<int>(len)) != 1) {
    return false;
  }
  uint8_t kernel[256];  // a read of up to 256 bytes is never cut short
  bool ok = true;
  for (size_t at = 0; ok && at < len;) {
    const size_t n = len - at < sizeof kernel ? len - at : sizeof kernel;
    const ssize_t got = getrandom(kernel, n, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    ok = got == static_cast<ssize_t>(n);
    for (size_t i = 0; ok && i < n; ++i) {
      out[at + i] ^= kernel[i];
    }
    at += n;
  }
  OPENSSL_cleanse(kernel, sizeof kernel);
  return ok;
}

// Wipes what is left and fills the page anew. False if a source failed;
// the page is then empty.
[[nodiscard]] bool refill(Page *page) {
  OPENSSL_cleanse(page->bytes, sizeof page->bytes);
  page->left = 0;
  if (!fill_random(page->bytes, sizeof page->bytes)) {
    OPENSSL_cleanse(page->bytes, sizeof page->bytes);
    return false;
  }
  page->generation = g_generation.load(std::memory_order_relaxed);
  page->left = sizeof page->bytes;
  return true;
}

constexpr size_t kGcmKeySize = 32;
constexpr size_t kGcmNonceSize = 12;
constexpr size_t kGcmTagSize = 16;
constexpr size_t kSha256Size = 32;

}  // namespace

bool draw_random(uint8_t *out, size_t len) {
  Batch *b = len <= kMaxBatchDraw ? thread_batch() : nullptr;
  if (b == nullptr) {
    return fill_random(out, len);
  }
  Page *page = b->page;
  if (page->left < len ||
      page->generation != g_generation.load(std::memory_order_relaxed)) {
    if (!refill(page)) {
      return false;
    }
  }
  page->left -= static_cast<uint32_t>(len);
  uint8_t *taken = page->bytes + page->left;
  std::memcpy(out, taken, len);
  OPENSSL_cleanse(taken, len);
  return true;
}

ForkGuard thread_fork_guard() {
  const Batch *b = thread_batch();
  return b != nullptr ? ForkGuard::kWipeOnFork : ForkGuard::kNone;
}

CipherLease::CipherLease() {
  const GcmImplementation *gcm = aes_256_gcm_implementation();
  ctx_ = gcm != nullptr ? gcm->newctx(gcm->provctx) : nullptr;
}

CipherLease::~CipherLease() {
  if (ctx_ != nullptr) {
    // A context exists only once the implementation was found; freeing it
    // wipes all it holds.
    aes_256_gcm_implementation()->freectx(ctx_);
  }
}

bool CipherLease::start(bool encrypt, const uint8_t *key,
                        const uint8_t *nonce) {
  const GcmImplementation *gcm = aes_256_gcm_implementation();
  const size_t key_len = key != nullptr ? kGcmKeySize : 0;
  return (encrypt ? gcm->encrypt_init : gcm->decrypt_init)(
             ctx_, key, key_len, nonce, kGcmNonceSize, nullptr) == 1;
}

bool CipherLease::update(const uint8_t *in, size_t len, uint8_t *out) {
  // The provider checks the room against the input even for additional
  // data, which it writes nowhere.
  size_t out_len = 0;
  return aes_256_gcm_implementation()->update(ctx_, out, &out_len, len, in,
                                              len) == 1 &&
         (out == nullptr || out_len == len);
}

bool CipherLease::finish_encrypt(uint8_t *tag) {
  const GcmImplementation *gcm = aes_256_gcm_implementation();
  // GCM holds nothing back: the final step writes no byte.
  uint8_t none[1];
  size_t out_len = 0;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(
                             OSSL_CIPHER_PARAM_AEAD_TAG, tag, kGcmTagSize),
                         OSSL_PARAM_construct_end()};
  return gcm->final(ctx_, none, &out_len, sizeof none) == 1 && out_len == 0 &&
         gcm->get_ctx_params(ctx_, params) == 1;
}

bool CipherLease::finish_decrypt(const uint8_t *tag) {
  const GcmImplementation *gcm = aes_256_gcm_implementation();
  uint8_t none[1];
  size_t out_len = 0;
  // Read, never written: the parameter's type wants a writable pointer.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(
          OSSL_CIPHER_PARAM_AEAD_TAG, const_cast<uint8_t *>(tag), kGcmTagSize),
      OSSL_PARAM_construct_end()};
  return gcm->set_ctx_params(ctx_, params) == 1 &&
         gcm->final(ctx_, none, &out_len, sizeof none) == 1 && out_len == 0;
}

DigestLease::DigestLease() {
  Batch *b = thread_batch();
  if (b != nullptr && b->digest != nullptr) {
    ctx_ = std::exchange(b->digest, nullptr);
    return;
  }
  fresh_ = true;
  const Sha256Implementation *sha = sha256_implementation();
  ctx_ = sha != nullptr ? sha->newctx(sha->provctx) : nullptr;
  if (ctx_ != nullptr && sha->init(ctx_, nullptr) != 1) {
    sha->freectx(std::exchange(ctx_, nullptr));
  }
}

DigestLease::~DigestLease() {
  if (ctx_ == nullptr) {
    return;
  }
  // A context exists only once the implementation was found.
  const Sha256Implementation *sha = sha256_implementation();
  Batch *b = spoiled_ ? nullptr : thread_batch();
  if (b != nullptr && b->digest == nullptr && sha->init(ctx_, nullptr) == 1) {
    b->digest = ctx_;
    return;
  }
  sha->freectx(ctx_);  // wipes what it holds
}

bool DigestLease::update(const uint8_t *in, size_t len) {
  return sha256_implementation()->update(ctx_, in, len) == 1;
}

bool DigestLease::final(uint8_t *out) {
  size_t out_len = 0;
  return sha256_implementation()->final(ctx_, out, &out_len, kSha256Size) ==
             1 &&
         out_len == kSha256Size;
}

void discard_thread_batch() {
  if (Batch *b = thread_batch()) {
    OPENSSL_cleanse(b->page->bytes, sizeof b->page->bytes);
    b->page->left = 0;
    free_contexts(b);
  }
}

void limit_fork_guard(ForkGuard guard) {
  (void)pthread_once(&g_once, set_up_process);
  pthread_mutex_lock(&g_lock);
  g_limit = guard;
  pthread_mutex_unlock(&g_lock);
  if (!g_key_made || !g_fork_handlers_made) {
    return;
  }
  if (void *value = pthread_getspecific(g_key)) {
    destroy_batch(value);
  }
  (void)pthread_setspecific(g_key, nullptr);
}

const void *thread_batch_page() {
  const Batch *b = thread_batch();
  return b != nullptr ? b->page : nullptr;
}

bool in_thread_batch(const void *p) {
  const Batch *b = thread_batch();
  const auto *page = reinterpret_cast<const uint8_t *>(b ? b->page : nullptr);
  const auto *q = static_cast<const uint8_t *>(p);
  return page != nullptr && q >= page && q < page + kPageSize;
}

}  // namespace corvane
