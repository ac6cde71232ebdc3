// SPDX-License-Identifier: Apache-2.0
// The envelope record as sealed: layout of every field, and the golden
// envelope that every build must still open.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "core/envelope_record.h"
#include "support/envelope_fixture.h"

namespace corvane {
namespace {

using test::Bytes;
using test::read_file;

// The text is pinned by STREQ and the address by EXPECT_EQ, which on two char pointers compares
// the pointers: a string built anew for each call would fail.
TEST(Version, IsFixedTextAtOneAddress) {
  EXPECT_STREQ(corvane_version(), "1.0.0-FIPS203");
  EXPECT_EQ(corvane_version(), corvane_version());
}

// The text of one fixed-size field. The length comes from field_text_len, bounded by the field's
// size, so the string constructor does not depend on a terminator.
std::string field(const Bytes &env, size_t offset, size_t size) {
  return std::string(reinterpret_cast<const char *>(env.data() + offset),
                     field_text_len(env.data() + offset, size));
}

// Covers the half-open range from `from` up to but not including `to`, which must lie within the
// envelope. An empty range counts as zero.
bool all_zero(const Bytes &env, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (env[i] != 0) {
      return false;
    }
  }
  return true;
}

TEST(EnvelopeRecord, FieldsAreLaidOutAsSealed) {
  test::SealArgs args;
  args.expiry_hours = 24;
  // The two clock readings bracket the seal, so created_at is checked without a fixed clock, even
  // if the second changes during the call.
  const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
  Bytes env = test::seal(test::bytes_of("hello"), args);
  const uint64_t after = static_cast<uint64_t>(std::time(nullptr));
  // The header plus the five bytes of "hello": the ciphertext is as long as the message.
  ASSERT_EQ(env.size(), kHeaderSize + 5);

  // Six bytes are compared, so the zero after "CRVN1" counts too; a string comparison would stop
  // before it.
  EXPECT_EQ(std::memcmp(env.data(), "CRVN1\0", 6), 0);
  EXPECT_EQ(load_le16(env.data() + kFlagsOffset), CORVANE_FLAG_PASSPHRASE);
  EXPECT_EQ(field(env, kSenderOffset, kSenderSize), args.sender);
  EXPECT_EQ(field(env, kRecipientOffset, kRecipientSize), args.recipient);
  EXPECT_EQ(field(env, kSubjectOffset, kSubjectSize), args.subject);
  // Zero fill after each text, to the end of its field.
  EXPECT_TRUE(
      all_zero(env, kSenderOffset + args.sender.size(), kRecipientOffset));
  EXPECT_TRUE(
      all_zero(env, kRecipientOffset + args.recipient.size(), kSubjectOffset));
  EXPECT_TRUE(
      all_zero(env, kSubjectOffset + args.subject.size(), kCreatedAtOffset));

  const uint64_t created = load_le64(env.data() + kCreatedAtOffset);
  EXPECT_GE(created, before);
  EXPECT_LE(created, after);
  // Measured from the stored creation time, not from `before`, so it must match exactly: 24 hours
  // are 86400 seconds.
  EXPECT_EQ(load_le64(env.data() + kExpiresAtOffset),
            created + uint64_t{24} * 3600);
  EXPECT_EQ(load_le32(env.data() + kCiphertextLenOffset), 5u);
  // Each range ends where the next field starts, so these checks rely on the order block, nonce,
  // tag, ciphertext length.
  EXPECT_FALSE(all_zero(env, kBlockOffset, kNonceOffset));
  EXPECT_FALSE(all_zero(env, kNonceOffset, kTagOffset));
  EXPECT_FALSE(all_zero(env, kTagOffset, kCiphertextLenOffset));

  // The record type reads the same bytes.
  corvane_envelope_header h;
  // Copied, not cast: the vector holds plain bytes, and reading them through a header pointer
  // would break the aliasing rules.
  std::memcpy(&h, env.data(), sizeof h);
  EXPECT_EQ(h.created_at, created);
  EXPECT_EQ(h.ciphertext_len, 5u);
  EXPECT_STREQ(h.sender, args.sender.c_str());
}

TEST(EnvelopeRecord, TextsAreCutToLeaveATerminator) {
  struct Case {
    size_t sender_len, subject_len, stored_sender, stored_subject;
  };
  // Rows run from empty through one below the limit, at it, one over and far over. Sender and
  // recipient keep at most 127 bytes, the subject 255, so 128 and 200 both store 127.
  const Case kCases[] = {
      {0, 0, 0, 0},         {126, 254, 126, 254}, {127, 255, 127, 255},
      {128, 256, 127, 255}, {200, 400, 127, 255},
  };
  for (const Case &c : kCases) {
    test::SealArgs args;
    args.sender = std::string(c.sender_len, 's');
    // The recipient shares the sender's lengths because it has the same limit; the different
    // letters would show one text running into another field.
    args.recipient = std::string(c.sender_len, 'r');
    args.subject = std::string(c.subject_len, 'u');
    Bytes env = test::seal({}, args);
    ASSERT_EQ(env.size(), kHeaderSize);
    EXPECT_EQ(field(env, kSenderOffset, kSenderSize),
              std::string(c.stored_sender, 's'));
    EXPECT_EQ(field(env, kRecipientOffset, kRecipientSize),
              std::string(c.stored_sender, 'r'));
    EXPECT_EQ(field(env, kSubjectOffset, kSubjectSize),
              std::string(c.stored_subject, 'u'));
    // The last byte of each text field, just before the next one starts, stays zero even when the
    // text was cut.
    EXPECT_EQ(env[kRecipientOffset - 1], 0);
    EXPECT_EQ(env[kSubjectOffset - 1], 0);
    EXPECT_EQ(env[kCreatedAtOffset - 1], 0);
  }
}

TEST(EnvelopeRecord, FlagsAndExpiry) {
  struct Case {
    const char *passphrase;
    int32_t user_flag;
    uint32_t expiry_hours;
    uint16_t flags;
  };
  // A null and an empty passphrase both leave the passphrase flag clear. Any nonzero user_flag
  // sets the same single bit, 5 and -1 alike.
  const Case kCases[] = {
      {nullptr, 0, 0, 0},
      {"", 0, 1, 0},
      {"p", 0, 24, CORVANE_FLAG_PASSPHRASE},
      {nullptr, 5, 0, CORVANE_FLAG_USER},
      {"p", -1, 0xffffffffu, CORVANE_FLAG_PASSPHRASE | CORVANE_FLAG_USER},
  };
  for (const Case &c : kCases) {
    test::SealArgs args;
    args.passphrase = c.passphrase;
    args.user_flag = c.user_flag;
    args.expiry_hours = c.expiry_hours;
    Bytes env = test::seal(test::bytes_of("x"), args);
    // Stops here on an empty result, since the loads below read at fixed offsets.
    ASSERT_FALSE(env.empty());
    EXPECT_EQ(load_le16(env.data() + kFlagsOffset), c.flags);
    const uint64_t created = load_le64(env.data() + kCreatedAtOffset);
    const uint64_t expires = load_le64(env.data() + kExpiresAtOffset);
    // Computed in 64 bits: the largest lifetime does not wrap.
    EXPECT_EQ(expires, c.expiry_hours == 0
                           ? 0
                           : created + uint64_t{3600} * c.expiry_hours);
    EXPECT_EQ(test::open(env, c.passphrase).message, test::bytes_of("x"));
  }
}

// Sealed once by this library and committed. A changed label, layout or
// cipher parameter makes it unreadable.
TEST(GoldenEnvelope, StillOpens) {
  const Bytes env = read_file(CORVANE_TEST_DATA_DIR "/golden.envelope");
  ASSERT_EQ(env.size(), kHeaderSize + 44);
  corvane_envelope_header h;
  test::Opened opened = test::open(env, "golden passphrase, sealed once", &h);
  // Must hold before `h` is read, as nothing else here initialises it.
  ASSERT_EQ(opened.status, CORVANE_OK);
  EXPECT_EQ(opened.message,
            test::bytes_of("The golden envelope: every build opens this."));
  EXPECT_STREQ(h.sender, "golden-sender@example.org");
  EXPECT_STREQ(h.recipient, "golden-recipient@example.org");
  EXPECT_STREQ(h.subject, "golden envelope");
  EXPECT_EQ(h.flags, CORVANE_FLAG_PASSPHRASE | CORVANE_FLAG_USER);
  // Without an expiry the outcome does not depend on the day the test runs.
  EXPECT_EQ(h.expires_at, 0u);
  // Only the last word differs, which shows that the successful open above depended on the
  // passphrase.
  EXPECT_EQ(test::open(env, "golden passphrase, sealed twice").status,
            CORVANE_ERR_CRYPTO);
}

}  // namespace
}  // namespace corvane
