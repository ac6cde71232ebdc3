// SPDX-License-Identifier: Apache-2.0
// Key derivation, the radix-3 expansion and corvane_keygen.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <string>

#include "core/key_derivation.h"
#include "core/radix3.h"
#include "corvane.h"

namespace corvane {
namespace {

using Key = std::array<uint8_t, kKeySize>;
using Block = std::array<uint8_t, kExpansionSize>;

Key key_for(const char *passphrase, uint8_t block_byte = 0x42) {
  uint8_t block[kKeyBlockPrefix];
  std::memset(block, block_byte, sizeof block);
  Key key{};
  EXPECT_TRUE(derive_key(block, passphrase, key.data()));
  return key;
}

TEST(DeriveKey, PassphraseRules) {
  const std::string p300(300, 'q');
  const std::string p256(256, 'q');
  const std::string p255(255, 'q');
  EXPECT_EQ(key_for(nullptr), key_for(""));
  EXPECT_EQ(key_for("secret"), key_for("secret"));
  EXPECT_NE(key_for("secret"), key_for(nullptr));
  EXPECT_NE(key_for("secret"), key_for("Secret"));
  EXPECT_NE(key_for("secret"), key_for("secret", 0x43));
  // Only the first 256 bytes count.
  EXPECT_EQ(key_for(p300.c_str()), key_for(p256.c_str()));
  EXPECT_NE(key_for(p256.c_str()), key_for(p255.c_str()));
}

// Pins the label: the key of a fixed block without passphrase.
TEST(DeriveKey, KnownAnswer) {
  const Key key = key_for(nullptr, 0);
  uint8_t expected_input[32 + 36] = {};
  // The label without its terminating zero, as the key takes it.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(expected_input + 32, "corvane/envelope/content-key/aes-256", 36);
  Key expected{};
  unsigned int len = 0;
  ASSERT_EQ(EVP_Digest(expected_input, sizeof expected_input, expected.data(),
                       &len, EVP_sha256(), nullptr),
            1);
  EXPECT_EQ(key, expected);
}

Block expand(const uint8_t *seed, size_t seed_len, const BaseTable &table) {
  Block out{};
  radix3_expand(seed, seed_len, table, out.data());
  return out;
}

TEST(Radix3, TablesAreDistinctPermutationSlices) {
  for (const BaseTable *table : {&kKeygenTable, &kSealTable}) {
    bool seen[256] = {};
    for (uint8_t v : *table) {
      EXPECT_FALSE(seen[v]);
      seen[v] = true;
    }
  }
  EXPECT_NE(std::memcmp(kKeygenTable, kSealTable, kExpansionSize), 0);
}

// Changing seed[k] for k >= 2 can only touch outputs j with j % len == k;
// seed[0] and seed[1] move the rotation byte and with it nearly everything.
TEST(Radix3, SeedLocality) {
  for (size_t seed_len : {size_t{32}, size_t{64}}) {
    uint8_t seed[64];
    for (size_t i = 0; i < seed_len; ++i) {
      seed[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    const BaseTable &table = seed_len == 32 ? kSealTable : kKeygenTable;
    const Block base = expand(seed, seed_len, table);
    EXPECT_EQ(base, expand(seed, seed_len, table));
    for (size_t k = 2; k < seed_len; ++k) {
      for (const uint8_t delta :
           {uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{0x80}}) {
        uint8_t changed[64];
        std::memcpy(changed, seed, seed_len);
        changed[k] ^= delta;
        const Block out = expand(changed, seed_len, table);
        for (size_t j = 0; j < kExpansionSize; ++j) {
          if (j % seed_len != k) {
            ASSERT_EQ(out[j], base[j]) << "seed " << k << " output " << j;
          }
        }
      }
    }
    for (size_t k : {0, 1}) {
      uint8_t changed[64];
      std::memcpy(changed, seed, seed_len);
      changed[k] ^= 0x01;
      const Block out = expand(changed, seed_len, table);
      size_t differing = 0;
      for (size_t j = 0; j < kExpansionSize; ++j) {
        differing += out[j] != base[j];
      }
      EXPECT_GT(differing, kExpansionSize / 2);
    }
  }
}

// Pins the tables and constants: public keys of stored key pairs and the
// blocks of stored envelopes depend on them.
TEST(Radix3, KnownAnswers) {
  uint8_t seed[64];
  for (size_t i = 0; i < 64; ++i) {
    seed[i] = static_cast<uint8_t>(i);
  }
  auto digest = [](const Block &b) {
    uint8_t md[32];
    unsigned int len = 0;
    EVP_Digest(b.data(), b.size(), md, &len, EVP_sha256(), nullptr);
    std::string hex;
    for (uint8_t v : md) {
      hex += "0123456789abcdef"[v >> 4];
      hex += "0123456789abcdef"[v & 15];
    }
    return hex;
  };
  EXPECT_EQ(digest(expand(seed, 64, kKeygenTable)),
            "8827c8fc64e7b37b0718d07a392c6876889ff24971d4c425a2794b80ac99d54a");
  EXPECT_EQ(digest(expand(seed, 32, kSealTable)),
            "be6a1c44be0b45db9a0cfd53d3f26491413e07de62314c2dbac6a9a53b8c2434");
}

// The expansion written the plain way, one pass after the other with
// branches and "%", as the envelope format defines it.
Block plain_expand(const uint8_t *seed, size_t seed_len,
                   const BaseTable &table) {
  const unsigned r = seed[0] ^ seed[1] ^ 0x5au;
  Block out{};
  for (size_t j = 0; j < kExpansionSize; ++j) {
    const unsigned m = table[(r + j) % kExpansionSize] ^ seed[j % seed_len];
    const unsigned addend = (m & 1u) ? 0x1du : (m & 2u) ? 0x2bu : 0u;
    out[j] = static_cast<uint8_t>(table[j] + addend);
  }
  const auto w = static_cast<uint8_t>(r * 0x3bu);
  for (uint8_t &byte : out) {
    unsigned b = byte;
    const unsigned t = ((4u * b) ^ (b >> 1) ^ r) % 3u;
    b += t == 1u ? 1u : t == 2u ? 0xffu : 0u;
    byte = static_cast<uint8_t>(b ^ w);
  }
  return out;
}

// The fast expansion against the plain one, for every rotation byte (so
// every wrap of the rotated index), both tables and several seed lengths.
TEST(Radix3, MatchesPlainDefinition) {
  uint8_t seed[64];
  for (size_t i = 0; i < sizeof seed; ++i) {
    seed[i] = static_cast<uint8_t>(i * 167 + 13);
  }
  for (size_t seed_len :
       {size_t{32}, size_t{64}, size_t{2}, size_t{7}, size_t{48}}) {
    for (const BaseTable *table : {&kSealTable, &kKeygenTable}) {
      for (unsigned r = 0; r < 256; ++r) {
        seed[0] = static_cast<uint8_t>(r ^ 0x5a ^ seed[1]);
        seed[2] = static_cast<uint8_t>(seed[2] + 29);
        ASSERT_EQ(expand(seed, seed_len, *table),
                  plain_expand(seed, seed_len, *table))
            << "seed_len " << seed_len << " r " << r;
      }
    }
  }
}

TEST(Keygen, PublicKeyFollowsFromSecretKey) {
  uint8_t pub[CORVANE_PUBLIC_KEY_SIZE];
  uint8_t sec[CORVANE_SECRET_KEY_SIZE];
  ASSERT_EQ(corvane_keygen(pub, sec), CORVANE_OK);
  Block expected{};
  radix3_expand(sec, sizeof sec, kKeygenTable, expected.data());
  EXPECT_EQ(std::memcmp(pub, expected.data(), sizeof pub), 0);

  uint8_t pub2[CORVANE_PUBLIC_KEY_SIZE];
  uint8_t sec2[CORVANE_SECRET_KEY_SIZE];
  ASSERT_EQ(corvane_keygen(pub2, sec2), CORVANE_OK);
  EXPECT_NE(std::memcmp(sec, sec2, sizeof sec), 0);
}

TEST(Keygen, MissingBufferIsAKeygenError) {
  uint8_t pub[CORVANE_PUBLIC_KEY_SIZE];
  uint8_t sec[CORVANE_SECRET_KEY_SIZE];
  std::memset(pub, 0xa5, sizeof pub);
  std::memset(sec, 0xa5, sizeof sec);
  EXPECT_EQ(corvane_keygen(nullptr, sec), CORVANE_ERR_KEYGEN);
  EXPECT_EQ(corvane_keygen(pub, nullptr), CORVANE_ERR_KEYGEN);
  EXPECT_EQ(corvane_keygen(nullptr, nullptr), CORVANE_ERR_KEYGEN);
  for (uint8_t v : pub) {
    ASSERT_EQ(v, 0xa5);
  }
  for (uint8_t v : sec) {
    ASSERT_EQ(v, 0xa5);
  }
}

}  // namespace
}  // namespace corvane
