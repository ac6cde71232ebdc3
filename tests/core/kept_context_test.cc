// SPDX-License-Identifier: Apache-2.0
// What is left after a seal or an open: every block libcrypto has allocated
// (the thread's kept digest context among them) is searched for the call's
// key, its key schedule, its hash key, its tag mask and its keystream, and
// none may be found.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/envelope_record.h"
#include "core/key_derivation.h"
#include "core/seal.h"
#include "corvane.h"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Every block libcrypto holds, with its size. Its allocation functions are
// replaced before main(), ahead of libcrypto's first allocation.
struct LiveBlocks {
  std::mutex lock;
  std::map<void *, size_t> sizes;
};

LiveBlocks &live() {
  static LiveBlocks *blocks = new LiveBlocks;  // outlives every free at exit
  return *blocks;
}

// Zero-filled, as is what realloc adds: the search reads every byte.
void *tracked_malloc(size_t n, const char * /*file*/, int /*line*/) {
  void *p = std::calloc(1, n);
  if (p != nullptr) {
    const std::lock_guard<std::mutex> guard(live().lock);
    live().sizes[p] = n;
  }
  return p;
}

void tracked_free(void *p, const char * /*file*/, int /*line*/) {
  if (p != nullptr) {
    const std::lock_guard<std::mutex> guard(live().lock);
    live().sizes.erase(p);
  }
  std::free(p);
}

void *tracked_realloc(void *p, size_t n, const char *file, int line) {
  if (p == nullptr) {
    return tracked_malloc(n, file, line);
  }
  const std::lock_guard<std::mutex> guard(live().lock);
  const size_t old_n = live().sizes[p];
  void *q = std::realloc(p, n);
  if (q != nullptr) {
    if (n > old_n) {
      std::memset(static_cast<uint8_t *>(q) + old_n, 0, n - old_n);
    }
    live().sizes.erase(p);
    live().sizes[q] = n;
  }
  return q;
}

const bool kTracking = CRYPTO_set_mem_functions(tracked_malloc, tracked_realloc,
                                                tracked_free) == 1;

// How many live libcrypto blocks contain `pattern`.
int blocks_holding(const Bytes &pattern) {
  const std::lock_guard<std::mutex> guard(live().lock);
  int found = 0;
  for (const auto &[p, n] : live().sizes) {
    const auto *b = static_cast<const uint8_t *>(p);
    found += n >= pattern.size() &&
                     memmem(b, n, pattern.data(), pattern.size()) != nullptr
                 ? 1
                 : 0;
  }
  return found;
}

// One AES-256 block under `key`.
Bytes aes_block(const uint8_t *key, const Bytes &in) {
  Bytes out(16);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  const bool ok =
      ctx != nullptr &&
      EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), 16) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_TRUE(ok);
  return out;
}

// `b` with the bytes of each `word`-byte word reversed: how a key or hash
// key looks when stored as native words.
Bytes swapped(const Bytes &b, size_t word) {
  Bytes out(b);
  for (size_t i = 0; i + word <= out.size(); i += word) {
    std::reverse(out.begin() + static_cast<long>(i),
                 out.begin() + static_cast<long>(i + word));
  }
  return out;
}

constexpr size_t kMessageLen = 15;  // less than a block: a keystream tail
constexpr char kPassphrase[] = "kept context";

Bytes seal_zeros() {
  uint8_t draw[kSealDrawSize];
  for (size_t i = 0; i < sizeof draw; ++i) {
    draw[i] = static_cast<uint8_t>(0xa5 ^ (i * 29));
  }
  const uint8_t zeros[kMessageLen] = {};
  const SealRequest request = {
      {"s", "r", "t", kPassphrase, 0, 0}, zeros, sizeof zeros};
  uint8_t *env = nullptr;
  uint64_t env_len = 0;
  Bytes envelope;
  if (seal_envelope_with(request, SealDraw(draw, sizeof draw), 1, &env,
                         &env_len) == CORVANE_OK) {
    envelope.assign(env, env + env_len);
    std::free(env);
  }
  return envelope;
}

struct Secrets {
  std::map<std::string, Bytes> patterns;
};

// What an envelope sealed under `key` must leave nowhere.
Secrets secrets_of(const Bytes &envelope, const uint8_t *key) {
  Secrets s;
  const Bytes key_bytes(key, key + kKeySize);
  s.patterns["key"] = key_bytes;
  s.patterns["key as digest words"] = swapped(key_bytes, 4);
  Bytes counter0(16, 0);  // the nonce, then the 32-bit block counter 1
  std::memcpy(counter0.data(), envelope.data() + kNonceOffset, kNonceSize);
  counter0[15] = 1;
  s.patterns["tag mask"] = aes_block(key, counter0);
  const Bytes hash_key = aes_block(key, Bytes(16, 0));
  s.patterns["hash key"] = hash_key;
  s.patterns["hash key as words"] = swapped(hash_key, 8);
  // The message is zeroes, so its ciphertext is the keystream itself.
  s.patterns["keystream"] =
      Bytes(envelope.begin() + kHeaderSize, envelope.end());
  return s;
}

// The same 15 bytes sealed with the same key and nonce by a bare context:
// what an unscrubbed context would hold, searched the same way.
std::map<std::string, int> found_in_bare_context(const Bytes &envelope,
                                                 const uint8_t *key,
                                                 const Secrets &secrets) {
  std::map<std::string, int> found;
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  const uint8_t zeros[kMessageLen] = {};
  uint8_t out[kMessageLen + 16];
  int len = 0;
  const bool sealed =
      ctx != nullptr &&
      EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key,
                         envelope.data() + kNonceOffset) == 1 &&
      EVP_EncryptUpdate(ctx, nullptr, &len, envelope.data(),
                        static_cast<int>(kAadSize)) == 1 &&
      EVP_EncryptUpdate(ctx, out, &len, zeros, sizeof zeros) == 1 &&
      EVP_EncryptFinal_ex(ctx, out + len, &len) == 1;
  if (sealed) {
    for (const auto &[name, pattern] : secrets.patterns) {
      found[name] = blocks_holding(pattern);
    }
  }
  EVP_CIPHER_CTX_free(ctx);
  return found;
}

enum class Call { kSeal, kOpen, kFailedOpen };

struct Case {
  const char *name;
  Call call;
};

// The failed open decrypts the whole message under the right key and then
// finds the tag altered.
const Case kCases[] = {{"after_seal", Call::kSeal},
                       {"after_open", Call::kOpen},
                       {"after_failed_open", Call::kFailedOpen}};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class KeptContext : public testing::TestWithParam<Case> {};

TEST_P(KeptContext, HoldsNothingOfTheCall) {
  ASSERT_TRUE(kTracking) << "libcrypto allocated before the test could see it";
  // Sealed on a thread of its own, whose contexts go when it ends.
  Bytes envelope;
  std::thread([&] { envelope = seal_zeros(); }).join();
  ASSERT_EQ(envelope.size(), kHeaderSize + kMessageLen);
  uint8_t key[kKeySize];
  ASSERT_TRUE(derive_key(envelope.data() + kBlockOffset, kPassphrase, key));
  const Secrets secrets = secrets_of(envelope, key);
  // The search finds them where they are: in a context left as the call
  // left it.
  const std::map<std::string, int> bare =
      found_in_bare_context(envelope, key, secrets);
  OPENSSL_cleanse(key, sizeof key);
  for (const char *name : {"key", "tag mask", "keystream"}) {
    ASSERT_TRUE(bare.count(name) == 1 && bare.at(name) >= 1) << name;
  }

  // The call under test, and the search, on one thread, while its kept
  // contexts live.
  std::map<std::string, int> found;
  int kept_digest = 0;
  std::thread([&] {
    if (GetParam().call == Call::kSeal) {
      if (seal_zeros() != envelope) {
        return;
      }
    } else {
      Bytes opened = envelope;
      const bool fail = GetParam().call == Call::kFailedOpen;
      opened[kTagOffset] ^= fail ? 1 : 0;
      uint8_t *plain = nullptr;
      uint64_t plain_len = 0;
      if (corvane_open_envelope(opened.data(), opened.size(), kPassphrase,
                                nullptr, &plain, &plain_len) !=
          (fail ? CORVANE_ERR_CRYPTO : CORVANE_OK)) {
        return;
      }
      std::free(plain);
    }
    for (const auto &[name, pattern] : secrets.patterns) {
      found[name] = blocks_holding(pattern);
    }
    // SHA-256's initial state as native words, which the re-initialised
    // digest context holds: the search does see the thread's kept context.
    const Bytes initial_state = {0x67, 0xe6, 0x09, 0x6a, 0x85, 0xae,
                                 0x67, 0xbb, 0x72, 0xf3, 0x6e, 0x3c,
                                 0x3a, 0xf5, 0x4f, 0xa5};
    kept_digest = blocks_holding(initial_state);
  }).join();
  ASSERT_EQ(found.size(), secrets.patterns.size()) << "the call failed";
  EXPECT_GE(kept_digest, 1) << "no kept digest context was searched";
  for (const auto &[name, blocks] : found) {
    EXPECT_EQ(blocks, 0) << name << " left in " << blocks << " block(s)";
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, KeptContext, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace corvane
