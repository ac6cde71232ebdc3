// SPDX-License-Identifier: Apache-2.0
// corvane_seal_envelope: argument checks, the length limit, round trips.
#include "core/seal.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "core/envelope_record.h"
#include "core/heap.h"
#include "core/open.h"
#include "core/radix3.h"
#include "core/secret.h"
#include "support/envelope_fixture.h"

namespace corvane {
namespace {

using test::Bytes;

using test::kUntouched;
using test::kUntouchedLen;

// Seals messages, then opens the result or reads its fields at their offsets. Refused calls start
// from sentinel outputs, which must survive. Most tests go through the exported function or the
// fixture, where the random draw and the clock vary; the last one passes both in, through
// seal_envelope_with and open_envelope_at, so that exact bytes and the exact second of expiry can
// be checked.
TEST(Seal, MissingArgumentsAreRefused) {
  const uint8_t msg[1] = {'m'};
  struct Case {
    const char *what;
    bool sender, recipient, subject, plaintext, out, out_len;
  };
  const Case kCases[] = {
      {"sender", false, true, true, true, true, true},
      {"recipient", true, false, true, true, true, true},
      {"subject", true, true, false, true, true, true},
      {"plaintext", true, true, true, false, true, true},
      {"out_envelope", true, true, true, true, false, true},
      {"out_envelope_len", true, true, true, true, true, false},
  };
  for (const Case &c : kCases) {
    // Length 0 is tried too: a null plaintext is refused even when there would be nothing to read
    // from it.
    for (uint64_t len : {uint64_t{0}, uint64_t{1}}) {
      uint8_t *out = kUntouched;
      uint64_t out_len = kUntouchedLen;
      EXPECT_EQ(
          corvane_seal_envelope(
              c.sender ? "s" : nullptr, c.recipient ? "r" : nullptr,
              c.subject ? "t" : nullptr, c.plaintext ? msg : nullptr, len, "p",
              0, 0, c.out ? &out : nullptr, c.out_len ? &out_len : nullptr),
          CORVANE_ERR_INVALID)
          << c.what;
      EXPECT_EQ(out, kUntouched) << c.what;
      EXPECT_EQ(out_len, kUntouchedLen) << c.what;
    }
  }
}

// 760 + len must not wrap, and the cipher takes a signed 32-bit length: such
// messages are refused before anything is allocated or read (the one-byte
// buffer below would be overrun otherwise).
TEST(Seal, MessagesOf2To31BytesOrMoreAreRefused) {
  const uint8_t one[1] = {0};
  // Each length targets a different slip. 2^32 + 5 would look like 5 if cut to 32 bits; UINT64_MAX
  // - 759 plus the 760-byte header wraps to 0, and UINT64_MAX plus 760 wraps to 759.
  for (uint64_t len : {uint64_t{1} << 31, (uint64_t{1} << 32) + 5,
                       UINT64_MAX - 759, UINT64_MAX}) {
    uint8_t *out = kUntouched;
    uint64_t out_len = kUntouchedLen;
    EXPECT_EQ(corvane_seal_envelope("s", "r", "t", one, len, nullptr, 0, 0,
                                    &out, &out_len),
              CORVANE_ERR_CRYPTO)
        << len;
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(out_len, kUntouchedLen);
  }
}

TEST(Seal, RoundTripsOverBoundarySizes) {
  // The last size takes the huge-page advice, for the envelope and the
  // opened message alike, at an address that is not 2 MiB aligned. It runs
  // with a passphrase only: under valgrind it costs seconds per round trip.
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{15}, size_t{16},
                   size_t{17}, size_t{91}, size_t{255}, size_t{256},
                   size_t{4096}, size_t{65537}, kHugePageAdviceMin + 3}) {
    for (const char *passphrase : {static_cast<const char *>(nullptr), "pw"}) {
      if (n >= kHugePageAdviceMin && passphrase == nullptr) {
        continue;
      }
      test::SealArgs args;
      args.passphrase = passphrase;
      const Bytes message = test::pattern(n);
      const Bytes env = test::seal(message, args);
      // The ciphertext is as long as the message, so an empty message seals to a bare header.
      ASSERT_EQ(env.size(), kHeaderSize + n);
      const test::Opened opened = test::open(env, passphrase);
      ASSERT_EQ(opened.status, CORVANE_OK) << n;
      EXPECT_EQ(opened.message, message);
      EXPECT_TRUE(opened.terminated);
      // The ciphertext is not the message.
      if (n >= 16) {
        // Shorter messages are left out because their ciphertext could match by chance: one byte
        // does so about once in 256 seals, 16 bytes practically never.
        EXPECT_NE(std::memcmp(env.data() + kHeaderSize, message.data(), n), 0);
      }
    }
  }
}

TEST(Seal, EverySealIsFresh) {
  const Bytes message = test::bytes_of("same message");
  const Bytes a = test::seal(message);
  const Bytes b = test::seal(message);
  ASSERT_EQ(a.size(), b.size());
  // Message and arguments are identical, so a difference in the block or the nonce has to come
  // from the random draw made for each seal.
  EXPECT_NE(
      std::memcmp(a.data() + kBlockOffset, b.data() + kBlockOffset, kBlockSize),
      0);
  EXPECT_NE(
      std::memcmp(a.data() + kNonceOffset, b.data() + kNonceOffset, kNonceSize),
      0);
}

TEST(Seal, MissingAndEmptyPassphraseAreTheSame) {
  test::SealArgs args;
  for (const char *sealed_with : {static_cast<const char *>(nullptr), ""}) {
    args.passphrase = sealed_with;
    const Bytes env = test::seal(test::bytes_of("open to all"), args);
    // Both ways of giving no passphrase must leave the flags field at zero.
    EXPECT_EQ(load_le16(env.data() + kFlagsOffset), 0);
    EXPECT_EQ(test::open(env, nullptr).status, CORVANE_OK);
    EXPECT_EQ(test::open(env, "").status, CORVANE_OK);
    // A passphrase offered for an envelope sealed without one is not ignored: it makes the open
    // fail.
    EXPECT_EQ(test::open(env, "x").status, CORVANE_ERR_CRYPTO);
  }
}

TEST(Seal, OnlyTheFirst256PassphraseBytesCount) {
  const std::string p300 = std::string(256, 'k') + std::string(44, 'x');
  const std::string p256(256, 'k');
  const std::string p255(255, 'k');
  test::SealArgs args;
  // args holds only a pointer, so p300 has to outlive the seal call.
  args.passphrase = p300.c_str();
  const Bytes env = test::seal(test::bytes_of("capped"), args);
  EXPECT_EQ(test::open(env, p256.c_str()).status, CORVANE_OK);
  // The 257th byte is 'y' here and 'x' in the sealing passphrase, but neither is counted. Dropping
  // to 255 bytes loses one that is, so the next open fails.
  EXPECT_EQ(test::open(env, (p256 + "y").c_str()).status, CORVANE_OK);
  EXPECT_EQ(test::open(env, p255.c_str()).status, CORVANE_ERR_CRYPTO);
}

std::string sha256_hex(const Bytes &b) {
  uint8_t md[32];
  unsigned int len = 0;
  // EXPECT is needed here because ASSERT returns without a value, which a function returning a
  // string cannot do.
  EXPECT_EQ(EVP_Digest(b.data(), b.size(), md, &len, EVP_sha256(), nullptr), 1);
  std::string hex;
  for (uint8_t v : md) {
    // The high four bits come first, so 0x4f becomes "4f" and the 32-byte digest 64 lowercase
    // characters.
    hex += "0123456789abcdef"[v >> 4];
    hex += "0123456789abcdef"[v & 15];
  }
  return hex;
}

// A recorded draw pins which random bytes seed the block (the first 32,
// expanded on the seal table) and which are the nonce (the last 12); the
// digest of the whole envelope pins the rest (key, additional data, tag).
TEST(Seal, RecordedDrawBecomesSeedAndNonce) {
  uint8_t draw[kSealDrawSize];
  for (size_t i = 0; i < sizeof draw; ++i) {
    // The values run 3, 10, 17 and so on, modulo 256. Neighbouring bytes differ, so taking the
    // seed or nonce from a shifted position changes the result.
    draw[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  constexpr uint64_t kCreatedAt = 1700000000;
  const Bytes message = test::bytes_of("recorded");
  const SealRequest request = {{"alice", "bob", "figures", test::kPass, 2, 1},
                               message.data(),
                               message.size()};
  uint8_t *out = nullptr;
  uint64_t out_len = 0;
  ASSERT_EQ(
      seal_envelope_with(request, SealDraw(draw), kCreatedAt, &out, &out_len),
      CORVANE_OK);
  const Bytes env(out, out + out_len);
  // The sealed buffer belongs to the caller and is released with free once it has been copied into
  // env.
  std::free(out);

  uint8_t block[kExpansionSize];
  // Repeats the expansion independently from the seed part of the draw; only the first kBlockSize
  // bytes of the result are compared with the envelope.
  radix3_expand(draw, kSealSeedSize, kSealTable, block);
  EXPECT_EQ(std::memcmp(env.data() + kBlockOffset, block, kBlockSize), 0);
  EXPECT_EQ(std::memcmp(env.data() + kNonceOffset, draw + kDrawNonceOffset,
                        kNonceSize),
            0);
  EXPECT_EQ(load_le64(env.data() + kCreatedAtOffset), kCreatedAt);
  // The request asks for 2 hours: 1700000000 + 2 * 3600 = 1700007200.
  EXPECT_EQ(load_le64(env.data() + kExpiresAtOffset), kCreatedAt + 7200);
  // With draw, time and request fixed, the envelope is the same on every run, so a new digest
  // means that the sealed bytes themselves have changed.
  EXPECT_EQ(sha256_hex(env),
            "49fd99df3ee6ed9a3204f3ef68d01ddafe44c3d9e7acb333fbd389bbb7ce643d");

  uint8_t *opened = nullptr;
  uint64_t opened_len = 0;
  // 1700007200 is the last second at which this envelope opens; one second later it is refused as
  // expired.
  EXPECT_EQ(open_envelope_at(env.data(), env.size(), test::kPass,
                             kCreatedAt + 7200, nullptr, &opened, &opened_len),
            CORVANE_OK);
  EXPECT_EQ(Bytes(opened, opened + opened_len), message);
  std::free(opened);
  EXPECT_EQ(open_envelope_at(env.data(), env.size(), test::kPass,
                             kCreatedAt + 7201, nullptr, &opened, &opened_len),
            CORVANE_ERR_EXPIRED);
}

}  // namespace
}  // namespace corvane
