// SPDX-License-Identifier: Apache-2.0
// corvane_dearmor at the edges of how far it has read: an end marker at
// every offset of a short text, with and without a line end after it.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <string>

#include "corvane.h"
#include "support/envelope_fixture.h"

namespace corvane {
namespace {

using test::Bytes;

// A block of `bytes` with no readable lines, its body in 64-character lines.
std::string block_of(const Bytes &bytes) {
  std::string body(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char *>(body.data()), bytes.data(),
                  static_cast<int>(bytes.size()));
  body.pop_back();
  std::string text = CORVANE_ARMOR_BEGIN "\n\n";
  for (size_t at = 0; at < body.size(); at += 64) {
    text += body.substr(at, 64) + "\n";
  }
  return text + CORVANE_ARMOR_END;
}

// The reader learns the text's length a step at a time; as the body grows by
// one byte the end marker moves on by at most five characters, so that it
// lies across every step's end (256, 768, 1792 and 3840 characters into the
// text) in turn, and the text also ends there.
TEST(Dearmor, FindsTheEndMarkerWhereverItsReadingStops) {
  const struct {
    const char *name;
    const char *after;
  } kCases[] = {
      {"text ending with the end marker", ""},
      {"end marker, LF", "\n"},
      {"end marker, CR LF and more text", "\r\nBye.\n"},
  };
  const Bytes all = test::pattern(3000);
  for (const auto &c : kCases) {
    for (size_t n = 1; n <= all.size(); ++n) {
      const Bytes bytes(all.begin(), all.begin() + static_cast<long>(n));
      const std::string text = block_of(bytes) + c.after;
      uint8_t *out = nullptr;
      uint64_t out_len = 0;
      ASSERT_EQ(corvane_dearmor(text.c_str(), &out, &out_len), CORVANE_OK)
          << c.name << ", " << n << " bytes, " << text.size() << " characters";
      const Bytes back(out, out + out_len);
      std::free(out);
      ASSERT_EQ(back, bytes) << c.name << ", " << n << " bytes";
    }
  }
}

// The armor of an envelope whose text ends near a step's end: the armor's
// own readable lines and its 64-character body lines.
TEST(Dearmor, ReadsTheArmorOfEveryMessageLengthNearAStepsEnd) {
  const Bytes message = test::pattern(1200);
  test::SealArgs args;
  args.passphrase = nullptr;
  for (size_t n = 380; n <= 500; ++n) {
    const Bytes envelope = test::seal(
        Bytes(message.begin(), message.begin() + static_cast<long>(n)), args);
    char *text = nullptr;
    ASSERT_EQ(corvane_armor(envelope.data(), envelope.size(), &text),
              CORVANE_OK);
    uint8_t *out = nullptr;
    uint64_t out_len = 0;
    const corvane_status status = corvane_dearmor(text, &out, &out_len);
    std::free(text);
    ASSERT_EQ(status, CORVANE_OK) << n << "-byte message";
    EXPECT_EQ(Bytes(out, out + out_len), envelope) << n << "-byte message";
    std::free(out);
  }
}

}  // namespace
}  // namespace corvane
