// SPDX-License-Identifier: Apache-2.0
// corvane_open_envelope: argument checks, expiry, lengths, and every altered
// byte refused with the status for its region.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <ctime>

#include "core/envelope_record.h"
#include "support/envelope_fixture.h"

namespace corvane {
namespace {

using test::Bytes;

using test::kPass;
using test::kUntouched;
using test::kUntouchedLen;

// Seals small envelopes through the fixture, alters or resizes a copy, opens it and compares the
// status with the one expected. The header is preset to 0x5c bytes and the output pointer and
// length to the fixture's sentinels, so a write on a refused call shows up. Together the cases pin
// the order of the opener's checks: magic, expiry, copying the header out, ciphertext length,
// authentication.
corvane_envelope_header marked_header() {
  corvane_envelope_header h;
  // memset fills any padding as well, which keeps the whole-object memcmp in is_marked meaningful.
  std::memset(&h, 0x5c, sizeof h);
  return h;
}

bool is_marked(const corvane_envelope_header &h) {
  const corvane_envelope_header marked = marked_header();
  return std::memcmp(&h, &marked, sizeof h) == 0;
}

TEST(Open, MissingArgumentsAreRefused) {
  const Bytes env = test::seal(test::bytes_of("m"));
  struct Case {
    const char *what;
    bool envelope;
    uint64_t len;
    bool out, out_len;
  };
  // Each row spoils one argument and keeps the others valid, so the refusal can only be due to
  // that one.
  const Case kCases[] = {
      {"envelope", false, env.size(), true, true},
      {"short length", true, kHeaderSize - 1, true, true},
      {"zero length", true, 0, true, true},
      {"out_plaintext", true, env.size(), false, true},
      {"out_plaintext_len", true, env.size(), true, false},
  };
  for (const Case &c : kCases) {
    uint8_t *out = kUntouched;
    uint64_t out_len = kUntouchedLen;
    corvane_envelope_header h = marked_header();
    EXPECT_EQ(corvane_open_envelope(c.envelope ? env.data() : nullptr, c.len,
                                    kPass, &h, c.out ? &out : nullptr,
                                    c.out_len ? &out_len : nullptr),
              CORVANE_ERR_INVALID)
        << c.what;
    EXPECT_EQ(out, kUntouched) << c.what;
    EXPECT_EQ(out_len, kUntouchedLen) << c.what;
    EXPECT_TRUE(is_marked(h)) << c.what;
  }
}

TEST(Open, WrongPassphraseFailsButCopiesTheHeader) {
  const Bytes env = test::seal(test::bytes_of("secret"));
  // The cast gives the braced list a single element type; a bare nullptr beside string literals
  // would not deduce.
  for (const char *wrong : {static_cast<const char *>(nullptr), "", "wrong"}) {
    corvane_envelope_header h = marked_header();
    uint8_t *out = kUntouched;
    uint64_t out_len = kUntouchedLen;
    EXPECT_EQ(corvane_open_envelope(env.data(), env.size(), wrong, &h, &out,
                                    &out_len),
              CORVANE_ERR_CRYPTO);
    // The header is handed out before authentication, so a filled header does not mean that the
    // envelope opened.
    EXPECT_EQ(std::memcmp(&h, env.data(), kHeaderSize), 0);
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(out_len, kUntouchedLen);
  }
}

TEST(Open, LengthsAroundTheCiphertext) {
  const Bytes env = test::seal(test::bytes_of("0123456789"));
  struct Case {
    const char *what;
    long delta;  // bytes added to (or cut from) the sealed envelope
    corvane_status status;
    bool header_copied;
  };
  // The sealed envelope is 760 + 10 = 770 bytes. Cut to 769 or 760 it still holds a full header,
  // which is copied before the missing ciphertext is noticed; at 759 nothing is copied. Bytes past
  // the ciphertext are ignored.
  const Case kCases[] = {
      {"whole", 0, CORVANE_OK, true},
      {"two extra bytes", 2, CORVANE_OK, true},
      {"one byte short", -1, CORVANE_ERR_INVALID, true},
      {"header only", -10, CORVANE_ERR_INVALID, true},
      {"759 bytes", -11, CORVANE_ERR_INVALID, false},
  };
  for (const Case &c : kCases) {
    Bytes input = env;
    // A negative delta wraps in unsigned arithmetic and still lands right: 770 + (-11) gives 759.
    input.resize(env.size() + c.delta, 0);
    corvane_envelope_header h = marked_header();
    const test::Opened opened = test::open(input, kPass, &h);
    EXPECT_EQ(opened.status, c.status) << c.what;
    EXPECT_EQ(!is_marked(h), c.header_copied) << c.what;
    if (c.status == CORVANE_OK) {
      EXPECT_EQ(opened.message, test::bytes_of("0123456789"));
    }
  }
}

// A forged expires_at fails authentication, but the expiry check runs
// first, so its status shows which side of "now" the time fell on.
TEST(Open, ExpiryIsCheckedBeforeAnythingElse) {
  Bytes env = test::seal(test::bytes_of("dated"));
  for (int attempt = 0; attempt < 5; ++attempt) {
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    // An expiry equal to the current second still counts as valid, so this open gets as far as
    // authentication and fails there.
    store_le64(env.data() + kExpiresAtOffset, now);
    const corvane_status at_now = test::open(env, kPass).status;
    store_le64(env.data() + kExpiresAtOffset, now - 1);
    corvane_envelope_header h = marked_header();
    const corvane_status past = test::open(env, kPass, &h).status;
    // If the second changed between the two opens, the first may have been judged against now + 1
    // and reported as expired, so neither status is used.
    if (static_cast<uint64_t>(std::time(nullptr)) != now) {
      continue;  // the second turned over; try again
    }
    EXPECT_EQ(at_now, CORVANE_ERR_CRYPTO);
    EXPECT_EQ(past, CORVANE_ERR_EXPIRED);
    EXPECT_TRUE(is_marked(h));
    return;
  }
  FAIL() << "clock kept turning over";
}

TEST(Open, UnexpiredEnvelopeOpens) {
  test::SealArgs args;
  args.expiry_hours = 1;
  const Bytes env = test::seal(test::bytes_of("fresh"), args);
  EXPECT_EQ(test::open(env, args.passphrase).status, CORVANE_OK);
}

// The opener checks "CRVN" and '1'; byte 5 is authenticated, not checked.
TEST(Open, MagicBytes) {
  const Bytes env = test::seal(test::bytes_of("m"));
  for (size_t i = 0; i < kMagicSize; ++i) {
    Bytes bad = env;
    // Adding one changes any byte value, since 255 wraps to 0.
    bad[i] = static_cast<uint8_t>(bad[i] + 1);
    corvane_envelope_header h = marked_header();
    EXPECT_EQ(test::open(bad, kPass, &h).status,
              i < 5 ? CORVANE_ERR_INVALID : CORVANE_ERR_CRYPTO)
        << i;
    // For byte 5 the header has already been copied when authentication fails.
    EXPECT_EQ(is_marked(h), i < 5) << i;
  }
}

// The status a flipped bit must produce, by the region it falls in.
corvane_status expected_for_flip(const Bytes &flipped, uint64_t now) {
  // Both fields are read after the flip, so a flip inside one of them is judged by its altered
  // value.
  const uint64_t expires = load_le64(flipped.data() + kExpiresAtOffset);
  const uint32_t ciphertext_len =
      load_le32(flipped.data() + kCiphertextLenOffset);
  if (std::memcmp(flipped.data(), kMagic, kMagicCheckedSize) != 0) {
    return CORVANE_ERR_INVALID;
  }
  // Zero means no expiry. Flipping bit 0 of a zero field gives 1, a time long past, hence the
  // expired status.
  if (expires != 0 && expires < now) {
    return CORVANE_ERR_EXPIRED;
  }
  // With 40 bytes of ciphertext, flipping bit 0 of the length gives 41, more than the envelope
  // holds; flipping bit 3 gives 32, which fits and is left to authentication.
  if (flipped.size() < kHeaderSize + uint64_t{ciphertext_len}) {
    return CORVANE_ERR_INVALID;
  }
  return CORVANE_ERR_CRYPTO;
}

TEST(Open, EverySingleBitFlipIsRefused) {
  // Zero hours leaves expires_at at zero, while 24 stores a real time, so flips in that field
  // start from both kinds of value.
  for (uint32_t expiry_hours : {0u, 24u}) {
    test::SealArgs args;
    args.expiry_hours = expiry_hours;
    const Bytes env = test::seal(test::pattern(40), args);
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    for (size_t bit = 0; bit < env.size() * 8; ++bit) {
      Bytes flipped = env;
      // Bit 13, for example, is bit 5 of byte 1.
      flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      uint8_t *out = kUntouched;
      uint64_t out_len = kUntouchedLen;
      const corvane_status status =
          corvane_open_envelope(flipped.data(), flipped.size(), args.passphrase,
                                nullptr, &out, &out_len);
      ASSERT_EQ(status, expected_for_flip(flipped, now))
          << "byte " << bit / 8 << " bit " << bit % 8;
      ASSERT_EQ(out, kUntouched);
      ASSERT_EQ(out_len, kUntouchedLen);
    }
  }
}

// A ciphertext_len of 2^31 or more is never handed to the cipher, even in an
// envelope long enough to hold it. The mapping is never touched past the
// header, so it costs no memory.
TEST(Open, CiphertextOf2To31BytesOrMoreIsRefused) {
  const Bytes env = test::seal(test::bytes_of("m"));
  for (uint32_t ciphertext_len : {uint32_t{1} << 31, UINT32_MAX}) {
    // Widening before the addition matters: in 32 bits, 760 + UINT32_MAX would wrap to 759.
    const size_t mapped = kHeaderSize + size_t{ciphertext_len};
    void *map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto *big = static_cast<uint8_t *>(map);
    std::memcpy(big, env.data(), kHeaderSize);
    store_le32(big + kCiphertextLenOffset, ciphertext_len);
    uint8_t *out = kUntouched;
    uint64_t out_len = kUntouchedLen;
    // The size given is exactly header plus ciphertext_len, so the truncation check passes and the
    // refusal has to come from a later step.
    EXPECT_EQ(
        corvane_open_envelope(big, mapped, kPass, nullptr, &out, &out_len),
        CORVANE_ERR_CRYPTO);
    EXPECT_EQ(out, kUntouched);
    // One byte short of that length is an ordinary truncation.
    EXPECT_EQ(
        corvane_open_envelope(big, mapped - 1, kPass, nullptr, &out, &out_len),
        CORVANE_ERR_INVALID);
    // The checks on the opener use EXPECT, not ASSERT, so a mismatch still reaches this unmapping.
    munmap(map, mapped);
  }
}

}  // namespace
}  // namespace corvane
