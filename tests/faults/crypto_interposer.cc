// SPDX-License-Identifier: Apache-2.0
// The libcrypto stand-ins of the dependency-failure test, and their log.
#include "faults/crypto_interposer.h"

#include <dlfcn.h>
#include <openssl/core_dispatch.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace corvane::test {
namespace {

int g_calls[kDepCount];
Dep g_failing = Dep::kRandBytes;
int g_fail_at = 0;
// Never destroyed: the library's destructor still wipes (and so records)
// after this file's static objects are gone.
std::vector<CryptoEvent> &g_events = *new std::vector<CryptoEvent>;

// libcrypto calls some of these itself; only calls from this executable,
// which holds the library's objects, are the library's.
bool from_library(void *caller) {
  // The address of fail_nth_call lies in this executable, so its load base identifies the
  // executable; it is looked up once.
  static void *const exe_base = [] {
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&fail_nth_call), &info);
    return info.dli_fbase;
  }();
  Dl_info info{};
  return dladdr(caller, &info) != 0 && info.dli_fbase == exe_base;
}

// Counts the call, then decides, so it must run exactly once per intercepted call. With n = 3,
// calls 1 and 2 go through, the third fails and the fourth goes through again. The count is at
// least 1 when compared, so n = 0 never matches.
bool fails(Dep dep) {
  return ++g_calls[static_cast<int>(dep)] == g_fail_at && dep == g_failing;
}

// Keeps the address and length, not the bytes. The buffer may be gone by the time a test reads the
// event, so p is for comparing, not for reading through.
void record(CryptoEvent::Kind kind, const void *p, size_t len) {
  g_events.push_back({kind, p, len});
}

template <typename Fn>
Fn real(const char *name) {
  void *sym = dlsym(RTLD_NEXT, name);
  if (sym == nullptr) {
    std::fprintf(stderr, "no libcrypto symbol %s\n", name);
    std::abort();
  }
  return reinterpret_cast<Fn>(sym);
}

#define CALL_REAL(name, ...)                                  \
  static const auto real_fn = real<decltype(&::name)>(#name); \
  return real_fn(__VA_ARGS__)

}  // namespace

const char *dep_name(Dep dep) {
  // In the order of Dep, whose value is the index: a new enumerator needs its name at the same
  // position, and kDepCount raised.
  static const char *const kNames[kDepCount] = {
      "RAND_bytes",           "EVP_Digest",          "cipher newctx",
      "cipher encrypt_init",  "cipher update (enc)", "cipher final (enc)",
      "cipher decrypt_init",  "cipher update (dec)", "cipher final (dec)",
      "cipher tag parameter",
  };
  return kNames[static_cast<int>(dep)];
}

// Starts a fresh count and log, so results of the previous call must be read before this runs
// again.
void fail_nth_call(Dep dep, int n) {
  for (int &calls : g_calls) {
    calls = 0;
  }
  g_failing = dep;
  g_fail_at = n;
  g_events.clear();
}

// Includes the call that was made to fail, so n <= library_calls(dep) tells whether the n-th call
// was reached.
int library_calls(Dep dep) { return g_calls[static_cast<int>(dep)]; }

// A live reference: later calls append to it and fail_nth_call empties it. Hold an index across
// calls rather than an iterator, which growth may invalidate.
const std::vector<CryptoEvent> &crypto_events() { return g_events; }

}  // namespace corvane::test

using corvane::test::CryptoEvent;
using corvane::test::Dep;
using corvane::test::fails;
using corvane::test::from_library;
using corvane::test::real;
using corvane::test::record;

extern "C" {

int RAND_bytes(unsigned char *buf, int num) {
  // The return address must be taken here, in the replaced function itself; inside a helper it
  // would point back into this file and each caller would look like the library.
  if (from_library(__builtin_return_address(0))) {
    // Logged before the decision to fail, so a buffer offered to a failed draw is in the log too.
    record(CryptoEvent::kRandomOut, buf, static_cast<size_t>(num));
    if (fails(Dep::kRandBytes)) {
      return 0;
    }
  }
  CALL_REAL(RAND_bytes, buf, num);
}

void OPENSSL_cleanse(void *ptr, size_t len) {
  if (from_library(__builtin_return_address(0))) {
    // Wipes have no Dep: they are logged but cannot be made to fail.
    record(CryptoEvent::kCleanse, ptr, len);
  }
  CALL_REAL(OPENSSL_cleanse, ptr, len);
}

}  // extern "C"

// The library calls the provider's AES-256-GCM functions itself, through
// the table OSSL_PROVIDER_query_operation hands it: it is handed a copy
// whose AES-256-GCM functions are the stand-ins below. A start is an init
// given a nonce; the scrub's re-key (no nonce) is not counted.
namespace {

struct Gcm {
  OSSL_FUNC_cipher_newctx_fn *newctx = nullptr;
  OSSL_FUNC_cipher_freectx_fn *freectx = nullptr;
  OSSL_FUNC_cipher_encrypt_init_fn *encrypt_init = nullptr;
  OSSL_FUNC_cipher_decrypt_init_fn *decrypt_init = nullptr;
  OSSL_FUNC_cipher_update_fn *update = nullptr;
  OSSL_FUNC_cipher_final_fn *final = nullptr;
  OSSL_FUNC_cipher_get_ctx_params_fn *get_ctx_params = nullptr;
  OSSL_FUNC_cipher_set_ctx_params_fn *set_ctx_params = nullptr;
};
Gcm g_real;
// Whether each live context was last started to encrypt.
std::map<void *, bool> &g_encrypting = *new std::map<void *, bool>;

void *stand_in_newctx(void *provctx) {
  return fails(Dep::kCipherCtxNew) ? nullptr : g_real.newctx(provctx);
}

void stand_in_freectx(void *ctx) {
  // Forgotten before the free, since a later context may get the same address and must not inherit
  // this one's direction.
  g_encrypting.erase(ctx);
  g_real.freectx(ctx);
}

int stand_in_encrypt_init(void *ctx, const unsigned char *key, size_t keylen,
                          const unsigned char *iv, size_t ivlen,
                          const OSSL_PARAM params[]) {
  if (iv != nullptr) {
    if (key != nullptr) {
      // Logged before the start can fail, so the key counts as handed over, and has to be wiped,
      // even when the start fails.
      record(CryptoEvent::kCipherKey, key, keylen);
    }
    if (fails(Dep::kEncryptInit)) {
      return 0;
    }
  }
  // Update and final take no direction argument, so it is remembered here to choose which Dep they
  // count against. A start made to fail returns earlier and leaves the old direction.
  g_encrypting[ctx] = true;
  return g_real.encrypt_init(ctx, key, keylen, iv, ivlen, params);
}

int stand_in_decrypt_init(void *ctx, const unsigned char *key, size_t keylen,
                          const unsigned char *iv, size_t ivlen,
                          const OSSL_PARAM params[]) {
  if (iv != nullptr) {
    if (key != nullptr) {
      record(CryptoEvent::kCipherKey, key, keylen);
    }
    if (fails(Dep::kDecryptInit)) {
      return 0;
    }
  }
  g_encrypting[ctx] = false;
  return g_real.decrypt_init(ctx, key, keylen, iv, ivlen, params);
}

int stand_in_update(void *ctx, unsigned char *out, size_t *outl, size_t outsize,
                    const unsigned char *in, size_t inl) {
  if (g_encrypting[ctx]) {
    if (fails(Dep::kEncryptUpdate)) {
      return 0;
    }
  } else {
    // A null output means additional data, which yields no plaintext but still counts as an
    // update. GCM output is as long as its input, so inl is the length to log.
    if (out != nullptr) {
      record(CryptoEvent::kPlaintextOut, out, inl);
    }
    if (fails(Dep::kDecryptUpdate)) {
      return 0;
    }
  }
  return g_real.update(ctx, out, outl, outsize, in, inl);
}

int stand_in_final(void *ctx, unsigned char *out, size_t *outl,
                   size_t outsize) {
  // The direction is chosen first, so just one of the two counters goes up.
  if (fails(g_encrypting[ctx] ? Dep::kEncryptFinal : Dep::kDecryptFinal)) {
    return 0;
  }
  return g_real.final(ctx, out, outl, outsize);
}

// Reading and setting parameters share one counter, so one Dep covers the tag both when sealing
// and when opening.
int stand_in_get_ctx_params(void *ctx, OSSL_PARAM params[]) {
  return fails(Dep::kCipherCtxCtrl) ? 0 : g_real.get_ctx_params(ctx, params);
}

int stand_in_set_ctx_params(void *ctx, const OSSL_PARAM params[]) {
  return fails(Dep::kCipherCtxCtrl) ? 0 : g_real.set_ctx_params(ctx, params);
}

// A copy of `real` with the stand-ins in place of the functions above.
std::vector<OSSL_DISPATCH> *wrapped(const OSSL_DISPATCH *real) {
  auto *table = new std::vector<OSSL_DISPATCH>;
  // A dispatch table ends at function id 0. The loop stops before copying that entry, so it is
  // added again below; without it a reader would run off the end.
  for (; real->function_id != 0; ++real) {
    OSSL_DISPATCH d = *real;
    using Fn = void (*)();
    switch (d.function_id) {
      case OSSL_FUNC_CIPHER_NEWCTX:
        g_real.newctx = OSSL_FUNC_cipher_newctx(real);
        d.function = reinterpret_cast<Fn>(stand_in_newctx);
        break;
      case OSSL_FUNC_CIPHER_FREECTX:
        g_real.freectx = OSSL_FUNC_cipher_freectx(real);
        d.function = reinterpret_cast<Fn>(stand_in_freectx);
        break;
      case OSSL_FUNC_CIPHER_ENCRYPT_INIT:
        g_real.encrypt_init = OSSL_FUNC_cipher_encrypt_init(real);
        d.function = reinterpret_cast<Fn>(stand_in_encrypt_init);
        break;
      case OSSL_FUNC_CIPHER_DECRYPT_INIT:
        g_real.decrypt_init = OSSL_FUNC_cipher_decrypt_init(real);
        d.function = reinterpret_cast<Fn>(stand_in_decrypt_init);
        break;
      case OSSL_FUNC_CIPHER_UPDATE:
        g_real.update = OSSL_FUNC_cipher_update(real);
        d.function = reinterpret_cast<Fn>(stand_in_update);
        break;
      case OSSL_FUNC_CIPHER_FINAL:
        g_real.final = OSSL_FUNC_cipher_final(real);
        d.function = reinterpret_cast<Fn>(stand_in_final);
        break;
      case OSSL_FUNC_CIPHER_GET_CTX_PARAMS:
        g_real.get_ctx_params = OSSL_FUNC_cipher_get_ctx_params(real);
        d.function = reinterpret_cast<Fn>(stand_in_get_ctx_params);
        break;
      case OSSL_FUNC_CIPHER_SET_CTX_PARAMS:
        g_real.set_ctx_params = OSSL_FUNC_cipher_set_ctx_params(real);
        d.function = reinterpret_cast<Fn>(stand_in_set_ctx_params);
        break;
      // Other entries keep the provider's own function and are neither counted nor logged.
      default:
        break;
    }
    table->push_back(d);
  }
  table->push_back({0, nullptr});
  return table;
}

// The key derivation's digest, in steps: both count as calls to it.
OSSL_FUNC_digest_update_fn *g_real_digest_update = nullptr;
OSSL_FUNC_digest_final_fn *g_real_digest_final = nullptr;

// Shares its counter with the final step: after a single update, n = 1 fails the update and n = 2
// fails the final.
int stand_in_digest_update(void *ctx, const unsigned char *in, size_t inl) {
  record(CryptoEvent::kDigestIn, in, inl);
  return fails(Dep::kDigest) ? 0 : g_real_digest_update(ctx, in, inl);
}

int stand_in_digest_final(void *ctx, unsigned char *out, size_t *outl,
                          size_t outsz) {
  // 32 is the size of a SHA-256 digest; outl is not yet set at this point, and a failed call never
  // sets it.
  record(CryptoEvent::kDigestOut, out, 32);
  return fails(Dep::kDigest) ? 0 : g_real_digest_final(ctx, out, outl, outsz);
}

std::vector<OSSL_DISPATCH> *wrapped_digest(const OSSL_DISPATCH *real) {
  auto *table = new std::vector<OSSL_DISPATCH>;
  for (; real->function_id != 0; ++real) {
    OSSL_DISPATCH d = *real;
    using Fn = void (*)();
    if (d.function_id == OSSL_FUNC_DIGEST_UPDATE) {
      g_real_digest_update = OSSL_FUNC_digest_update(real);
      d.function = reinterpret_cast<Fn>(stand_in_digest_update);
    } else if (d.function_id == OSSL_FUNC_DIGEST_FINAL) {
      g_real_digest_final = OSSL_FUNC_digest_final(real);
      d.function = reinterpret_cast<Fn>(stand_in_digest_final);
    }
    table->push_back(d);
  }
  table->push_back({0, nullptr});
  return table;
}

// One operation's algorithms as handed to the library: the provider's
// array, and the copy with the stand-ins in it.
struct Handed {
  const OSSL_ALGORITHM *real = nullptr;
  // Non-null once the operation has been wrapped, which happens at most once because the real
  // function pointers are kept in single globals.
  std::vector<OSSL_ALGORITHM> *copy = nullptr;
  std::vector<OSSL_DISPATCH> *table = nullptr;
};
Handed g_cipher;
Handed g_digest;

}  // namespace

extern "C" {

const OSSL_ALGORITHM *OSSL_PROVIDER_query_operation(const OSSL_PROVIDER *prov,
                                                    int operation_id,
                                                    int *no_cache) {
  static const auto real_fn = real<decltype(&::OSSL_PROVIDER_query_operation)>(
      "OSSL_PROVIDER_query_operation");
  const OSSL_ALGORITHM *algs = real_fn(prov, operation_id, no_cache);
  const bool cipher = operation_id == OSSL_OP_CIPHER;
  // For an operation that is neither cipher nor digest this names g_digest, but the test below
  // returns before it is changed.
  Handed &handed = cipher ? g_cipher : g_digest;
  if (!from_library(__builtin_return_address(0)) ||
      (!cipher && operation_id != OSSL_OP_DIGEST) || algs == nullptr ||
      handed.copy != nullptr) {
    return algs;
  }
  // The names are a colon-separated list. The trailing colon makes the whole first name match, so
  // AES-256-GCM-SIV is not taken for AES-256-GCM.
  const char *wrapped_name = cipher ? "AES-256-GCM:" : "SHA2-256:";
  handed.real = algs;
  handed.copy = new std::vector<OSSL_ALGORITHM>;
  for (const OSSL_ALGORITHM *a = algs; a->algorithm_names != nullptr; ++a) {
    OSSL_ALGORITHM copy = *a;
    if (std::strncmp(a->algorithm_names, wrapped_name,
                     std::strlen(wrapped_name)) == 0) {
      handed.table = cipher ? wrapped(a->implementation)
                            : wrapped_digest(a->implementation);
      copy.implementation = handed.table->data();
    }
    handed.copy->push_back(copy);
  }
  handed.copy->push_back({nullptr, nullptr, nullptr, nullptr});
  // Taken after the last push_back, since growth would move the array and leave the library with a
  // stale pointer.
  return handed.copy->data();
}

void OSSL_PROVIDER_unquery_operation(const OSSL_PROVIDER *prov,
                                     int operation_id,
                                     const OSSL_ALGORITHM *algs) {
  static const auto real_fn =
      real<decltype(&::OSSL_PROVIDER_unquery_operation)>(
          "OSSL_PROVIDER_unquery_operation");
  for (const Handed *h : {&g_cipher, &g_digest}) {
    // The provider must get back the array it gave out, not the copy. The null test covers an
    // operation that was never wrapped; other arrays pass through unchanged. The copy is not
    // freed, so function tables reached through it stay valid.
    if (h->copy != nullptr && algs == h->copy->data()) {
      algs = h->real;
    }
  }
  real_fn(prov, operation_id, algs);
}

}  // extern "C"
