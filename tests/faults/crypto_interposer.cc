// SPDX-License-Identifier: Apache-2.0
// The libcrypto stand-ins of the dependency-failure test, and their log.
#include "faults/crypto_interposer.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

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
  static void *const exe_base = [] {
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&fail_nth_call), &info);
    return info.dli_fbase;
  }();
  Dl_info info{};
  return dladdr(caller, &info) != 0 && info.dli_fbase == exe_base;
}

bool fails(Dep dep) {
  return ++g_calls[static_cast<int>(dep)] == g_fail_at && dep == g_failing;
}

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
  static const char *const kNames[kDepCount] = {
      "RAND_bytes",          "EVP_Digest",        "EVP_CIPHER_CTX_new",
      "EVP_EncryptInit_ex",  "EVP_EncryptUpdate", "EVP_EncryptFinal_ex",
      "EVP_DecryptInit_ex",  "EVP_DecryptUpdate", "EVP_DecryptFinal_ex",
      "EVP_CIPHER_CTX_ctrl",
  };
  return kNames[static_cast<int>(dep)];
}

void fail_nth_call(Dep dep, int n) {
  for (int &calls : g_calls) {
    calls = 0;
  }
  g_failing = dep;
  g_fail_at = n;
  g_events.clear();
}

int library_calls(Dep dep) { return g_calls[static_cast<int>(dep)]; }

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
  if (from_library(__builtin_return_address(0))) {
    record(CryptoEvent::kRandomOut, buf, static_cast<size_t>(num));
    if (fails(Dep::kRandBytes)) {
      return 0;
    }
  }
  CALL_REAL(RAND_bytes, buf, num);
}

int EVP_Digest(const void *data, size_t count, unsigned char *md,
               unsigned int *size, const EVP_MD *type, ENGINE *impl) {
  if (from_library(__builtin_return_address(0))) {
    record(CryptoEvent::kDigestIn, data, count);
    record(CryptoEvent::kDigestOut, md, 32);
    if (fails(Dep::kDigest)) {
      return 0;
    }
  }
  CALL_REAL(EVP_Digest, data, count, md, size, type, impl);
}

// The key derivation's digest in steps, on a kept context: both steps count
// as calls to the digest.
int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *data, size_t count) {
  if (from_library(__builtin_return_address(0))) {
    record(CryptoEvent::kDigestIn, data, count);
    if (fails(Dep::kDigest)) {
      return 0;
    }
  }
  CALL_REAL(EVP_DigestUpdate, ctx, data, count);
}

int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *size) {
  if (from_library(__builtin_return_address(0))) {
    record(CryptoEvent::kDigestOut, md, 32);
    if (fails(Dep::kDigest)) {
      return 0;
    }
  }
  CALL_REAL(EVP_DigestFinal_ex, ctx, md, size);
}

EVP_CIPHER_CTX *EVP_CIPHER_CTX_new(void) {
  if (from_library(__builtin_return_address(0)) && fails(Dep::kCipherCtxNew)) {
    return nullptr;
  }
  CALL_REAL(EVP_CIPHER_CTX_new);
}

int EVP_EncryptInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher,
                       ENGINE *impl, const unsigned char *key,
                       const unsigned char *iv) {
  if (from_library(__builtin_return_address(0))) {
    record(CryptoEvent::kCipherKey, key, 32);
    if (fails(Dep::kEncryptInit)) {
      return 0;
    }
  }
  CALL_REAL(EVP_EncryptInit_ex, ctx, cipher, impl, key, iv);
}

int EVP_EncryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl,
                      const unsigned char *in, int inl) {
  if (from_library(__builtin_return_address(0)) && fails(Dep::kEncryptUpdate)) {
    return 0;
  }
  CALL_REAL(EVP_EncryptUpdate, ctx, out, outl, in, inl);
}

int EVP_EncryptFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
  if (from_library(__builtin_return_address(0)) && fails(Dep::kEncryptFinal)) {
    return 0;
  }
  CALL_REAL(EVP_EncryptFinal_ex, ctx, out, outl);
}

int EVP_DecryptInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher,
                       ENGINE *impl, const unsigned char *key,
                       const unsigned char *iv) {
  if (from_library(__builtin_return_address(0))) {
    record(CryptoEvent::kCipherKey, key, 32);
    if (fails(Dep::kDecryptInit)) {
      return 0;
    }
  }
  CALL_REAL(EVP_DecryptInit_ex, ctx, cipher, impl, key, iv);
}

int EVP_DecryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl,
                      const unsigned char *in, int inl) {
  if (from_library(__builtin_return_address(0))) {
    if (out != nullptr) {
      record(CryptoEvent::kPlaintextOut, out, static_cast<size_t>(inl));
    }
    if (fails(Dep::kDecryptUpdate)) {
      return 0;
    }
  }
  CALL_REAL(EVP_DecryptUpdate, ctx, out, outl, in, inl);
}

int EVP_DecryptFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *outm, int *outl) {
  if (from_library(__builtin_return_address(0)) && fails(Dep::kDecryptFinal)) {
    return 0;
  }
  CALL_REAL(EVP_DecryptFinal_ex, ctx, outm, outl);
}

int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr) {
  if (from_library(__builtin_return_address(0)) && fails(Dep::kCipherCtxCtrl)) {
    return 0;
  }
  CALL_REAL(EVP_CIPHER_CTX_ctrl, ctx, type, arg, ptr);
}

void OPENSSL_cleanse(void *ptr, size_t len) {
  if (from_library(__builtin_return_address(0))) {
    record(CryptoEvent::kCleanse, ptr, len);
  }
  CALL_REAL(OPENSSL_cleanse, ptr, len);
}

}  // extern "C"
