// SPDX-License-Identifier: Apache-2.0
// The incremental sealer and opener: any split of a message into pieces gives
// the envelope of the whole, and the opener verifies only complete messages.
#include "core/envelope_stream.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "core/seal.h"
#include "support/envelope_fixture.h"

namespace corvane {
namespace {

using test::Bytes;

constexpr uint64_t kCreatedAt = 1700000000;
const SealFields kFields = {"alice", "bob", "figures", test::kPass, 0, 0};

SealDraw fixed_draw() {
  static const auto draw = [] {
    std::array<uint8_t, kSealDrawSize> d{};
    for (size_t i = 0; i < d.size(); ++i) {
      d[i] = static_cast<uint8_t>(i * 29 + 1);
    }
    return d;
  }();
  return SealDraw(draw);
}

Bytes sealed_whole(const Bytes &message) {
  uint8_t *out = nullptr;
  uint64_t out_len = 0;
  const uint8_t none = 0;
  EXPECT_EQ(
      seal_envelope_with(
          {kFields, message.empty() ? &none : message.data(), message.size()},
          fixed_draw(), kCreatedAt, &out, &out_len),
      CORVANE_OK);
  Bytes env(out, out + out_len);
  std::free(out);
  return env;
}

TEST(EnvelopeStream, PiecesGiveTheEnvelopeOfTheWhole) {
  const Bytes message = test::pattern(1000);
  const Bytes whole = sealed_whole(message);
  for (size_t piece : {size_t{1}, size_t{15}, size_t{16}, size_t{17},
                       size_t{999}, size_t{1000}}) {
    Bytes env(kHeaderSize + message.size());
    const HeaderView header(env.data(), kHeaderSize);
    Sealer sealer;
    ASSERT_EQ(sealer.begin(kFields, fixed_draw(), kCreatedAt, header),
              CORVANE_OK);
    for (size_t at = 0; at < message.size(); at += piece) {
      const size_t n = std::min(piece, message.size() - at);
      ASSERT_EQ(
          sealer.update(message.data() + at, n, env.data() + kHeaderSize + at),
          CORVANE_OK);
    }
    ASSERT_EQ(sealer.finish(header), CORVANE_OK);
    EXPECT_EQ(env, whole) << piece;

    Opener opener;
    ASSERT_EQ(opener.begin(ConstHeaderView(env.data(), kHeaderSize),
                           message.size(), test::kPass, kCreatedAt, nullptr),
              CORVANE_OK);
    ASSERT_EQ(opener.start(), CORVANE_OK);
    Bytes opened(message.size());
    for (size_t at = 0; at < message.size(); at += piece) {
      const size_t n = std::min(piece, message.size() - at);
      ASSERT_EQ(
          opener.update(env.data() + kHeaderSize + at, n, opened.data() + at),
          CORVANE_OK);
    }
    ASSERT_EQ(opener.finish(), CORVANE_OK);
    EXPECT_EQ(opened, message) << piece;
  }
}

// finish() verifies only the whole ciphertext: a short or an overlong feed is
// refused, as is a call out of turn. ciphertext_len lies outside the
// authenticated bytes, so a header may announce more than was sealed; the
// tag over the bytes sealed would then verify, and only the count refuses.
TEST(EnvelopeStream, OpenerRefusesIncompleteOrOverlongInput) {
  const Bytes message = test::pattern(64);
  const Bytes env = sealed_whole(message);
  struct Case {
    const char *name;
    size_t fed;
    bool start;
    corvane_status update_status;
    corvane_status finish_status;
    uint32_t announced = 64;  // the header's ciphertext_len
  };
  const Case kCases[] = {
      {"complete", 64, true, CORVANE_OK, CORVANE_OK},
      {"one short", 63, true, CORVANE_OK, CORVANE_ERR_CRYPTO},
      {"nothing", 0, true, CORVANE_OK, CORVANE_ERR_CRYPTO},
      {"one over", 65, true, CORVANE_ERR_CRYPTO, CORVANE_ERR_CRYPTO},
      {"not started", 64, false, CORVANE_ERR_CRYPTO, CORVANE_ERR_CRYPTO},
      {"all sealed, one more announced", 64, true, CORVANE_OK,
       CORVANE_ERR_CRYPTO, 65},
  };
  for (const Case &c : kCases) {
    Bytes input = env;
    input.push_back(0);
    store_le32(input.data() + kCiphertextLenOffset, c.announced);
    Opener opener;
    ASSERT_EQ(opener.begin(ConstHeaderView(input.data(), kHeaderSize),
                           input.size() - kHeaderSize, test::kPass, kCreatedAt,
                           nullptr),
              CORVANE_OK)
        << c.name;
    if (c.start) {
      ASSERT_EQ(opener.start(), CORVANE_OK) << c.name;
    }
    Bytes out(c.fed);
    EXPECT_EQ(opener.update(input.data() + kHeaderSize, c.fed, out.data()),
              c.update_status)
        << c.name;
    EXPECT_EQ(opener.finish(), c.finish_status) << c.name;
  }
}

TEST(EnvelopeStream, SealerRefusesMoreThanTheLargestMessage) {
  Bytes header(kHeaderSize);
  Sealer sealer;
  ASSERT_EQ(sealer.begin(kFields, fixed_draw(), kCreatedAt,
                         HeaderView(header.data(), kHeaderSize)),
            CORVANE_OK);
  uint8_t byte = 0;
  // The limit is checked before the cipher is asked, so no message of that
  // size needs to exist.
  EXPECT_EQ(sealer.update(&byte, size_t{kMaxMessageLen} + 1, &byte),
            CORVANE_ERR_CRYPTO);
  EXPECT_EQ(sealer.update(&byte, 1, &byte), CORVANE_OK);
}

// The digest context kept for the thread's next call holds nothing of the
// last one: asked for its result, it gives the digest of nothing rather than
// the last key. (The cipher's context is freed with each call.)
TEST(ThreadState, KeptDigestHoldsNoKeyOfTheLastCall) {
  const Bytes message = test::pattern(100);
  const Bytes env = test::seal(message);
  ASSERT_EQ(test::open(env, test::kPass).status, CORVANE_OK);

  uint8_t key[kKeySize];
  ASSERT_TRUE(derive_key(env.data() + kBlockOffset, test::kPass, key));
  DigestLease digest;
  ASSERT_TRUE(digest.valid());
  if (thread_fork_guard() != ForkGuard::kNone) {
    ASSERT_FALSE(digest.fresh());
  }
  uint8_t result[32];
  ASSERT_TRUE(digest.final(result));
  uint8_t empty[32];
  ASSERT_EQ(EVP_Digest("", 0, empty, nullptr, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(std::memcmp(result, empty, sizeof empty), 0);
  EXPECT_NE(std::memcmp(result, key, sizeof key), 0);
  digest.spoil();
}

}  // namespace
}  // namespace corvane
