// SPDX-License-Identifier: Apache-2.0
// Which provider implementation the library calls: of several of one name,
// the one the fetch chose by the property query, not the first listed; and
// where libcrypto offers no AES-256-GCM or SHA-256, the calls say so.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/core_dispatch.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "support/envelope_fixture.h"

namespace {

// The definition a planted call forwards to.
template <typename Fn>
Fn next_definition(const char *name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Each operation's algorithms as handed to the library: a decoy of
// AES-256-GCM (and of SHA2-256) comes first, with properties no fetch asks
// for and a context maker that fails, then the provider's own.
struct Handed {
  const OSSL_ALGORITHM *real = nullptr;
  std::vector<OSSL_ALGORITHM> copy;
  std::vector<OSSL_DISPATCH> decoy;
};
Handed g_handed[2];  // cipher, digest
bool g_decoys = false;
int g_decoy_contexts = 0;

void *decoy_newctx(void * /*provctx*/) {
  ++g_decoy_contexts;
  return nullptr;
}

// The library's fetches that find nothing: as a libcrypto configured
// without them. (libcrypto's own, for its random generator, still work.)
bool g_no_cipher = false;
bool g_no_digest = false;

// Whether `caller` lies in this executable, which the library is linked into.
bool from_here(const void *caller) {
  Dl_info at{};
  Dl_info here{};
  return dladdr(caller, &at) != 0 &&
         dladdr(reinterpret_cast<const void *>(&from_here), &here) != 0 &&
         at.dli_fbase == here.dli_fbase;
}

}  // namespace

extern "C" {

const OSSL_ALGORITHM *OSSL_PROVIDER_query_operation(const OSSL_PROVIDER *prov,
                                                    int operation_id,
                                                    int *no_cache) {
  static const auto real_fn =
      next_definition<decltype(&::OSSL_PROVIDER_query_operation)>(
          "OSSL_PROVIDER_query_operation");
  const OSSL_ALGORITHM *algs = real_fn(prov, operation_id, no_cache);
  const bool cipher = operation_id == OSSL_OP_CIPHER;
  if (!g_decoys || algs == nullptr ||
      (!cipher && operation_id != OSSL_OP_DIGEST)) {
    return algs;
  }
  Handed &handed = g_handed[cipher ? 0 : 1];
  const char *name = cipher ? "AES-256-GCM" : "SHA2-256";
  // The same number for a cipher's and a digest's.
  static_assert(OSSL_FUNC_CIPHER_NEWCTX == OSSL_FUNC_DIGEST_NEWCTX);
  const int newctx_id = OSSL_FUNC_CIPHER_NEWCTX;
  handed.real = algs;
  handed.copy.clear();
  for (const OSSL_ALGORITHM *a = algs; a->algorithm_names != nullptr; ++a) {
    if (std::strncmp(a->algorithm_names, name, std::strlen(name)) == 0 &&
        handed.decoy.empty()) {
      for (const OSSL_DISPATCH *d = a->implementation; d->function_id != 0;
           ++d) {
        handed.decoy.push_back(
            d->function_id == newctx_id
                ? OSSL_DISPATCH{d->function_id,
                                reinterpret_cast<void (*)()>(decoy_newctx)}
                : *d);
      }
      handed.decoy.push_back({0, nullptr});
      handed.copy.push_back({a->algorithm_names,
                             "provider=default,corvane.decoy=yes",
                             handed.decoy.data(), nullptr});
    }
    handed.copy.push_back(*a);
  }
  handed.copy.push_back({nullptr, nullptr, nullptr, nullptr});
  return handed.copy.data();
}

void OSSL_PROVIDER_unquery_operation(const OSSL_PROVIDER *prov,
                                     int operation_id,
                                     const OSSL_ALGORITHM *algs) {
  static const auto real_fn =
      next_definition<decltype(&::OSSL_PROVIDER_unquery_operation)>(
          "OSSL_PROVIDER_unquery_operation");
  for (const Handed &h : g_handed) {
    if (!h.copy.empty() && algs == h.copy.data()) {
      algs = h.real;
    }
  }
  real_fn(prov, operation_id, algs);
}

EVP_CIPHER *EVP_CIPHER_fetch(OSSL_LIB_CTX *ctx, const char *algorithm,
                             const char *properties) {
  static const auto real_fn =
      next_definition<decltype(&::EVP_CIPHER_fetch)>("EVP_CIPHER_fetch");
  return g_no_cipher && from_here(__builtin_return_address(0))
             ? nullptr
             : real_fn(ctx, algorithm, properties);
}

EVP_MD *EVP_MD_fetch(OSSL_LIB_CTX *ctx, const char *algorithm,
                     const char *properties) {
  static const auto real_fn =
      next_definition<decltype(&::EVP_MD_fetch)>("EVP_MD_fetch");
  return g_no_digest && from_here(__builtin_return_address(0))
             ? nullptr
             : real_fn(ctx, algorithm, properties);
}

}  // extern "C"

namespace corvane {
namespace {

// Each row in a child of its own, since a process keeps what it fetched:
// the seal's and the open's statuses where a fetch finds nothing. Then, in
// this process, the decoys listed first are passed over.
TEST(ProviderLookup, MissingAlgorithmsAreNamedAndThePropertyQueryHolds) {
  const test::Bytes message = test::bytes_of("chosen by its properties");
  const struct {
    const char *name;
    bool no_cipher;
    bool no_digest;
  } kMissing[] = {{"no AES-256-GCM", true, false},
                  {"no SHA-256", false, true},
                  {"neither", true, true}};
  for (const auto &c : kMissing) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_no_cipher = c.no_cipher;
      g_no_digest = c.no_digest;
      uint8_t *out = nullptr;
      uint64_t out_len = 0;
      const uint8_t m = 'm';
      const bool sealed =
          corvane_seal_envelope("s", "r", "t", &m, 1, "p", 0, 0, &out,
                                &out_len) == CORVANE_ERR_ALGORITHM;
      // A header of no message: only the magic is looked at before the key.
      test::Bytes header(CORVANE_HEADER_SIZE, 0);
      std::memcpy(header.data(), CORVANE_MAGIC, sizeof CORVANE_MAGIC);
      const bool opened =
          test::open(header, test::kPass).status == CORVANE_ERR_ALGORITHM;
      _exit((sealed ? 0 : 1) | (opened ? 0 : 2));
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0)
        << "1: seal, 2: open gave another status";
  }
  g_decoys = true;
  const test::Bytes envelope = test::seal(message);
  ASSERT_FALSE(envelope.empty());
  EXPECT_EQ(test::open(envelope, test::kPass).message, message);
  EXPECT_EQ(g_decoy_contexts, 0) << "a decoy was called";
  EXPECT_FALSE(g_handed[0].decoy.empty() || g_handed[1].decoy.empty())
      << "no decoy was listed";
}

}  // namespace
}  // namespace corvane
