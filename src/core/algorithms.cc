// SPDX-License-Identifier: Apache-2.0
// AES-256-GCM and SHA-256, fetched from libcrypto once per process.
#include "core/algorithms.h"

#include <openssl/provider.h>
#include <pthread.h>

#include <atomic>
#include <cstring>

namespace corvane {
namespace {

// Publishes the first successful fetch with one compare-and-swap; a thread
// that loses the race frees its own copy. Constant-initialised, so no guard
// variable (and no C++ runtime) is involved.
template <typename Alg,
          Alg *(*Fetch)(OSSL_LIB_CTX *, const char *, const char *),
          void (*Free)(Alg *)>
const Alg *fetch_once(std::atomic<Alg *> &slot, const char *name) {
  // The acquire load pairs with the release half of the exchange below, so a thread that sees the
  // pointer also sees the finished object behind it.
  Alg *alg = slot.load(std::memory_order_acquire);
  if (alg != nullptr) {
    return alg;
  }
  // The null arguments select the default library context and no property query. A failed fetch
  // leaves the slot null, so the next call tries again.
  Alg *fresh = Fetch(nullptr, name, nullptr);
  if (fresh == nullptr) {
    return nullptr;
  }
  // `alg` is null here and serves as the expected value. If another thread got there first, the
  // exchange stores that thread's pointer in `alg`, which is why the losing path can return it.
  // The strong form matters: a spurious failure would leave `alg` null and free a good fetch.
  if (!slot.compare_exchange_strong(alg, fresh, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    Free(fresh);
    return alg;
  }
  return fresh;
}

std::atomic<EVP_CIPHER *> g_aes_256_gcm{nullptr};
std::atomic<EVP_MD *> g_sha256{nullptr};

// Whether the first of `names` (a provider's "A:B:C" list) names `alg`.
template <typename Alg, int (*IsA)(const Alg *, const char *)>
bool first_name_is(const char *names, const Alg *alg) {
  // Room for 63 characters and the terminator. An empty or longer name counts as no match instead
  // of being cut, since a cut name could match something else.
  char first[64];
  const size_t n = std::strcspn(names, ":");
  if (n == 0 || n >= sizeof first) {
    return false;
  }
  // For "A:B:C", n is 1 and the copy is "A". The copy is needed because IsA takes a
  // zero-terminated name, not a list.
  std::memcpy(first, names, n);
  first[n] = '\0';
  return IsA(alg, first) == 1;
}

// Whether `candidate`, one of the provider's implementations named as `alg`
// is, is the one `alg` was fetched as: a fetch by the candidate's own
// properties gives back the very same algorithm object (the store keeps one
// object per implementation). A provider may offer several implementations
// of one name, told apart by their properties; the fetch chose among them by
// the property query, and the first of the name may not be that one.
template <typename Alg,
          Alg *(*Fetch)(OSSL_LIB_CTX *, const char *, const char *),
          void (*Free)(Alg *)>
bool fetched_as(const Alg *alg, const char *name,
                const OSSL_ALGORITHM &candidate) {
  Alg *again = Fetch(nullptr, name,
                     candidate.property_definition != nullptr
                         ? candidate.property_definition
                         : "");
  const bool same = again == alg;
  Free(again);
  return same;
}

// Fills `impl` from the implementation of `alg` (fetched as `name`) among
// `prov`'s algorithms of `operation`, with `take` (false when a function is
// missing).
template <typename Alg, int (*IsA)(const Alg *, const char *),
          Alg *(*Fetch)(OSSL_LIB_CTX *, const char *, const char *),
          void (*Free)(Alg *), typename Impl>
bool find_implementation(const Alg *alg, const char *name,
                         const OSSL_PROVIDER *prov, int operation,
                         bool (*take)(const OSSL_DISPATCH *, Impl &),
                         Impl &impl) {
  int no_store = 0;
  const OSSL_ALGORITHM *algs = prov != nullptr ? OSSL_PROVIDER_query_operation(
                                                     prov, operation, &no_store)
                                               : nullptr;
  if (algs == nullptr) {
    return false;
  }
  bool found = false;
  for (const OSSL_ALGORITHM *a = algs; a->algorithm_names != nullptr; ++a) {
    Impl candidate{};
    if (first_name_is<Alg, IsA>(a->algorithm_names, alg) &&
        fetched_as<Alg, Fetch, Free>(alg, name, *a) &&
        take(a->implementation, candidate)) {
      candidate.provctx = OSSL_PROVIDER_get0_provider_ctx(prov);
      impl = candidate;
      found = true;
      break;
    }
  }
  OSSL_PROVIDER_unquery_operation(prov, operation, algs);
  return found;
}

// Walks the table to its zero function_id, turning generic entries into typed pointers and
// skipping ids it does not use. It relies on `gcm` arriving zeroed: the final test accepts the
// table only if all eight pointers were set.
bool take_gcm(const OSSL_DISPATCH *d, GcmImplementation &gcm) {
  for (; d->function_id != 0; ++d) {
    switch (d->function_id) {
      case OSSL_FUNC_CIPHER_NEWCTX:
        gcm.newctx = OSSL_FUNC_cipher_newctx(d);
        break;
      case OSSL_FUNC_CIPHER_FREECTX:
        gcm.freectx = OSSL_FUNC_cipher_freectx(d);
        break;
      case OSSL_FUNC_CIPHER_ENCRYPT_INIT:
        gcm.encrypt_init = OSSL_FUNC_cipher_encrypt_init(d);
        break;
      case OSSL_FUNC_CIPHER_DECRYPT_INIT:
        gcm.decrypt_init = OSSL_FUNC_cipher_decrypt_init(d);
        break;
      case OSSL_FUNC_CIPHER_UPDATE:
        gcm.update = OSSL_FUNC_cipher_update(d);
        break;
      case OSSL_FUNC_CIPHER_FINAL:
        gcm.final = OSSL_FUNC_cipher_final(d);
        break;
      case OSSL_FUNC_CIPHER_GET_CTX_PARAMS:
        gcm.get_ctx_params = OSSL_FUNC_cipher_get_ctx_params(d);
        break;
      case OSSL_FUNC_CIPHER_SET_CTX_PARAMS:
        gcm.set_ctx_params = OSSL_FUNC_cipher_set_ctx_params(d);
        break;
      default:
        break;
    }
  }
  return gcm.newctx != nullptr && gcm.freectx != nullptr &&
         gcm.encrypt_init != nullptr && gcm.decrypt_init != nullptr &&
         gcm.update != nullptr && gcm.final != nullptr &&
         gcm.get_ctx_params != nullptr && gcm.set_ctx_params != nullptr;
}

// Works as take_gcm does, with five required functions.
bool take_sha256(const OSSL_DISPATCH *d, Sha256Implementation &sha) {
  for (; d->function_id != 0; ++d) {
    switch (d->function_id) {
      case OSSL_FUNC_DIGEST_NEWCTX:
        sha.newctx = OSSL_FUNC_digest_newctx(d);
        break;
      case OSSL_FUNC_DIGEST_FREECTX:
        sha.freectx = OSSL_FUNC_digest_freectx(d);
        break;
      case OSSL_FUNC_DIGEST_INIT:
        sha.init = OSSL_FUNC_digest_init(d);
        break;
      case OSSL_FUNC_DIGEST_UPDATE:
        sha.update = OSSL_FUNC_digest_update(d);
        break;
      case OSSL_FUNC_DIGEST_FINAL:
        sha.final = OSSL_FUNC_digest_final(d);
        break;
      default:
        break;
    }
  }
  return sha.newctx != nullptr && sha.freectx != nullptr &&
         sha.init != nullptr && sha.update != nullptr && sha.final != nullptr;
}

// The fetched algorithms are kept for the life of the process, and with
// them their providers, so the functions and provider contexts stay valid.
GcmImplementation g_gcm;
bool g_gcm_found = false;  // written once, under g_gcm_once
pthread_once_t g_gcm_once = PTHREAD_ONCE_INIT;
Sha256Implementation g_sha;
bool g_sha_found = false;  // written once, under g_sha_once
pthread_once_t g_sha_once = PTHREAD_ONCE_INIT;

constexpr char kGcmName[] = "AES-256-GCM";
constexpr char kSha256Name[] = "SHA2-256";

void find_gcm() {
  const EVP_CIPHER *cipher = g_aes_256_gcm.load(std::memory_order_acquire);
  g_gcm_found = find_implementation<EVP_CIPHER, EVP_CIPHER_is_a,
                                    EVP_CIPHER_fetch, EVP_CIPHER_free>(
      cipher, kGcmName, EVP_CIPHER_get0_provider(cipher), OSSL_OP_CIPHER,
      take_gcm, g_gcm);
}

void find_sha256() {
  const EVP_MD *md = g_sha256.load(std::memory_order_acquire);
  g_sha_found =
      find_implementation<EVP_MD, EVP_MD_is_a, EVP_MD_fetch, EVP_MD_free>(
          md, kSha256Name, EVP_MD_get0_provider(md), OSSL_OP_DIGEST,
          take_sha256, g_sha);
}

}  // namespace

const EVP_CIPHER *aes_256_gcm() {
  return fetch_once<EVP_CIPHER, EVP_CIPHER_fetch, EVP_CIPHER_free>(
      g_aes_256_gcm, kGcmName);
}

const EVP_MD *sha256() {
  return fetch_once<EVP_MD, EVP_MD_fetch, EVP_MD_free>(g_sha256, kSha256Name);
}

const GcmImplementation *aes_256_gcm_implementation() {
  // The fetch has to succeed before pthread_once runs. Otherwise the single run would be spent on
  // an empty slot, and a later successful fetch could no longer lead to an implementation.
  if (aes_256_gcm() == nullptr) {
    return nullptr;
  }
  (void)pthread_once(&g_gcm_once, find_gcm);
  // Reading the flag without a lock is fine because pthread_once returns only after the callback
  // has completed. A lookup that found nothing is final for the process, unlike a failed fetch.
  return g_gcm_found ? &g_gcm : nullptr;
}

const Sha256Implementation *sha256_implementation() {
  if (sha256() == nullptr) {
    return nullptr;
  }
  (void)pthread_once(&g_sha_once, find_sha256);
  return g_sha_found ? &g_sha : nullptr;
}

corvane_status unless_algorithm_missing(corvane_status status) {
  return aes_256_gcm_implementation() != nullptr &&
                 sha256_implementation() != nullptr
             ? status
             : CORVANE_ERR_ALGORITHM;
}

}  // namespace corvane
