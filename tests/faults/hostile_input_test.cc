// SPDX-License-Identifier: Apache-2.0
// Hostile bytes, systematically: every truncation of a sealed envelope, and
// for armored text every cut into its body or end marker and every deleted
// base64 character, is refused with nothing written through an
// out-argument; changes to what carries no data (line ends, the readable
// lines) still open. Inputs live in exact-size heap copies, so a sanitizer
// build sees any read past their end. (Single-bit flips are in
// tests/core/open_test.cc.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "core/envelope_record.h"
#include "support/envelope_fixture.h"

namespace corvane {
namespace {

using test::Bytes;

using test::kPass;
using test::kUntouched;
using test::kUntouchedLen;
constexpr uint8_t kMark = 0x5c;

struct Result {
  corvane_status status;
  bool header_written;
  Bytes message;
};

// Opens the first `len` bytes of `envelope` from an exact-size copy; checks
// that a failure leaves the out-arguments alone.
Result open_prefix(const Bytes &envelope, size_t len) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[len]);
  std::memcpy(copy.get(), envelope.data(), len);
  corvane_envelope_header header;
  std::memset(&header, kMark, sizeof header);
  uint8_t *out = kUntouched;
  uint64_t out_len = kUntouchedLen;
  Result r{
      corvane_open_envelope(copy.get(), len, kPass, &header, &out, &out_len)};
  if (r.status == CORVANE_OK) {
    r.message.assign(out, out + out_len);
    std::free(out);
  } else {
    EXPECT_EQ(out, kUntouched) << len;
    EXPECT_EQ(out_len, kUntouchedLen) << len;
  }
  const auto *h = reinterpret_cast<const uint8_t *>(&header);
  r.header_written =
      !std::all_of(h, h + sizeof header, [](uint8_t b) { return b == kMark; });
  return r;
}

// A cut inside the header leaves no header to read; a cut inside the
// ciphertext is too short for its ciphertext_len, once the header (copied
// out by then) has passed its checks.
TEST(HostileEnvelope, EveryTruncationIsRefused) {
  for (uint32_t expiry_hours : {0u, 24u}) {
    test::SealArgs args;
    args.passphrase = kPass;
    args.expiry_hours = expiry_hours;
    const Bytes envelope = test::seal(test::pattern(40), args);
    ASSERT_EQ(open_prefix(envelope, envelope.size()).status, CORVANE_OK);
    for (size_t len = 0; len < envelope.size(); ++len) {
      const Result r = open_prefix(envelope, len);
      ASSERT_EQ(r.status, CORVANE_ERR_INVALID) << "cut to " << len;
      ASSERT_EQ(r.header_written, len >= kHeaderSize) << "cut to " << len;
    }
  }
}

// What became of an armored text: dearmored (from an exact-size copy) and,
// if that worked, opened.
struct ArmorResult {
  corvane_status dearmor_status;
  corvane_status open_status = 1;  // not a status the library returns
  Bytes envelope;
  Bytes message;

  [[nodiscard]] bool refused() const {
    return dearmor_status != CORVANE_OK || open_status != CORVANE_OK;
  }
};

ArmorResult dearmor_and_open(const std::string &text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  uint8_t *out = kUntouched;
  uint64_t out_len = kUntouchedLen;
  ArmorResult r{corvane_dearmor(copy.get(), &out, &out_len)};
  if (r.dearmor_status != CORVANE_OK) {
    EXPECT_EQ(r.dearmor_status, CORVANE_ERR_INVALID);
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(out_len, kUntouchedLen);
    return r;
  }
  r.envelope.assign(out, out + out_len);
  std::free(out);
  Result opened = open_prefix(r.envelope, r.envelope.size());
  r.open_status = opened.status;
  r.message = std::move(opened.message);
  return r;
}

class HostileArmor : public testing::Test {
 protected:
  void SetUp() override {
    message_ = test::pattern(100);  // 860 bytes: body lines end mid-group
    envelope_ = test::seal(message_);
    char *text = nullptr;
    ASSERT_EQ(corvane_armor(envelope_.data(), envelope_.size(), &text),
              CORVANE_OK);
    text_ = text;
    std::free(text);
    body_begin_ = text_.find("\n\n") + 2;
    end_begin_ = text_.find("-----END CORVANE ENVELOPE-----");
    end_end_ = end_begin_ + std::strlen("-----END CORVANE ENVELOPE-----");
    ASSERT_LT(body_begin_, end_begin_);
    ASSERT_TRUE(opens(text_));
  }

  [[nodiscard]] bool opens(const std::string &text) const {
    const ArmorResult r = dearmor_and_open(text);
    return !r.refused() && r.envelope == envelope_ && r.message == message_;
  }

  Bytes message_;
  Bytes envelope_;
  std::string text_;
  size_t body_begin_ = 0, end_begin_ = 0, end_end_ = 0;
};

// A cut anywhere before the end marker is complete leaves no end marker, so
// every one of them is refused; only the final LF can go.
TEST_F(HostileArmor, EveryCutIntoBodyOrEndMarkerIsRefused) {
  for (size_t len = 0; len < end_end_; ++len) {
    ASSERT_TRUE(dearmor_and_open(text_.substr(0, len)).refused())
        << "cut to " << len << (len >= body_begin_ ? " (body)" : "");
  }
  EXPECT_TRUE(opens(text_.substr(0, end_end_)));
}

TEST_F(HostileArmor, EveryDeletedBase64CharacterIsRefused) {
  for (size_t i = body_begin_; i < end_begin_; ++i) {
    if (text_[i] == '\n') {
      continue;
    }
    std::string cut = text_;
    cut.erase(i, 1);
    ASSERT_TRUE(dearmor_and_open(cut).refused()) << "deleted " << i;
  }
}

std::string replace_all(std::string s, const std::string &from,
                        const std::string &to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos;
       at += to.size()) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// Line ends and the readable lines carry no data: changing them changes
// nothing that opens.
TEST_F(HostileArmor, LineEndsAndReadableLinesCarryNoData) {
  const std::string head = text_.substr(0, body_begin_);
  const std::string body = text_.substr(body_begin_, end_begin_ - body_begin_);
  const std::string tail = text_.substr(end_begin_);
  const std::string begin_line = head.substr(0, head.find('\n') + 1);
  const std::string joined = replace_all(body, "\n", "");
  std::string rewrapped;
  for (size_t i = 0; i < joined.size(); i += 76) {
    rewrapped += joined.substr(i, 76) + "\n";
  }
  struct Case {
    const char *what;
    std::string text;
  };
  const Case kCases[] = {
      {"CR LF throughout", replace_all(text_, "\n", "\r\n")},
      {"CR LF in the body only", head + replace_all(body, "\n", "\r\n") + tail},
      {"body on one line", head + joined + "\n" + tail},
      {"body in lines of 76", head + rewrapped + tail},
      {"spaces and tabs at line ends",
       head + replace_all(body, "\n", " \t\n") + tail},
      {"no final LF", text_.substr(0, text_.size() - 1)},
      {"readable lines removed", begin_line + "\n" + body + tail},
      {"readable lines changed",
       replace_all(replace_all(head, "alice@example.org", "mallory"),
                   "quarterly figures", "invoice") +
           body + tail},
      {"extra readable line", begin_line + "Comment: forwarded\n" +
                                  head.substr(begin_line.size()) + body + tail},
      {"inside a mail",
       "From: alice\nSubject: hi\n\nSee below.\n\n" + text_ + "-- \nalice\n"},
  };
  for (const Case &c : kCases) {
    EXPECT_TRUE(opens(c.text)) << c.what;
  }
}

}  // namespace
}  // namespace corvane
