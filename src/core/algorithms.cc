// SPDX-License-Identifier: Apache-2.0
// AES-256-GCM and SHA-256, fetched from libcrypto once per process.
#include "core/algorithms.h"

#include <atomic>

namespace corvane {
namespace {

// Publishes the first successful fetch with one compare-and-swap; a thread
// that loses the race frees its own copy. Constant-initialised, so no guard
// variable (and no C++ runtime) is involved.
template <typename Alg,
          Alg *(*Fetch)(OSSL_LIB_CTX *, const char *, const char *),
          void (*Free)(Alg *)>
const Alg *fetch_once(std::atomic<Alg *> &slot, const char *name) {
  Alg *alg = slot.load(std::memory_order_acquire);
  if (alg != nullptr) {
    return alg;
  }
  Alg *fresh = Fetch(nullptr, name, nullptr);
  if (fresh == nullptr) {
    return nullptr;
  }
  if (!slot.compare_exchange_strong(alg, fresh, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    Free(fresh);
    return alg;
  }
  return fresh;
}

std::atomic<EVP_CIPHER *> g_aes_256_gcm{nullptr};
std::atomic<EVP_MD *> g_sha256{nullptr};

}  // namespace

const EVP_CIPHER *aes_256_gcm() {
  return fetch_once<EVP_CIPHER, EVP_CIPHER_fetch, EVP_CIPHER_free>(
      g_aes_256_gcm, "AES-256-GCM");
}

const EVP_MD *sha256() {
  return fetch_once<EVP_MD, EVP_MD_fetch, EVP_MD_free>(g_sha256, "SHA2-256");
}

}  // namespace corvane
