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

GcmImplementation g_gcm;
bool g_gcm_found = false;  // written once, under g_gcm_once
pthread_once_t g_gcm_once = PTHREAD_ONCE_INIT;

// Whether the first of `names` (a provider's "A:B:C" list) names `cipher`.
bool first_name_is(const char *names, const EVP_CIPHER *cipher) {
  char first[64];
  const size_t n = std::strcspn(names, ":");
  if (n == 0 || n >= sizeof first) {
    return false;
  }
  std::memcpy(first, names, n);
  first[n] = '\0';
  return EVP_CIPHER_is_a(cipher, first) == 1;
}

bool take_functions(const OSSL_DISPATCH *d, GcmImplementation &gcm) {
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

// The fetched cipher is kept for the life of the process, and with it its
// provider, so the functions and the provider context stay valid.
void find_gcm() {
  const EVP_CIPHER *cipher = g_aes_256_gcm.load(std::memory_order_acquire);
  const OSSL_PROVIDER *prov = EVP_CIPHER_get0_provider(cipher);
  int no_store = 0;
  const OSSL_ALGORITHM *algs =
      prov != nullptr
          ? OSSL_PROVIDER_query_operation(prov, OSSL_OP_CIPHER, &no_store)
          : nullptr;
  if (algs == nullptr) {
    return;
  }
  for (const OSSL_ALGORITHM *a = algs; a->algorithm_names != nullptr; ++a) {
    GcmImplementation gcm{};
    if (first_name_is(a->algorithm_names, cipher) &&
        take_functions(a->implementation, gcm)) {
      gcm.provctx = OSSL_PROVIDER_get0_provider_ctx(prov);
      g_gcm = gcm;
      g_gcm_found = true;
      break;
    }
  }
  OSSL_PROVIDER_unquery_operation(prov, OSSL_OP_CIPHER, algs);
}

}  // namespace

const EVP_CIPHER *aes_256_gcm() {
  return fetch_once<EVP_CIPHER, EVP_CIPHER_fetch, EVP_CIPHER_free>(
      g_aes_256_gcm, "AES-256-GCM");
}

const EVP_MD *sha256() {
  return fetch_once<EVP_MD, EVP_MD_fetch, EVP_MD_free>(g_sha256, "SHA2-256");
}

const GcmImplementation *aes_256_gcm_implementation() {
  if (aes_256_gcm() == nullptr) {
    return nullptr;
  }
  (void)pthread_once(&g_gcm_once, find_gcm);
  return g_gcm_found ? &g_gcm : nullptr;
}

}  // namespace corvane
