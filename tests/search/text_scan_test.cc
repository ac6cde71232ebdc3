// SPDX-License-Identifier: Apache-2.0
// The search of a text a window at a time: what dearmor writes from a text
// others could change is what the search judged.
#include "text_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corvane.h"
#include "frontends/file_io.h"
#include "frontends/spool.h"

namespace corvane::cli {
namespace {

class AbortOnFailedRead final : public ReadFailure {
 public:
  [[noreturn]] void fail_read(int /*error*/) const override { std::abort(); }
};

// "Hello" and an armored envelope of a short message, its envelope bytes
// in `envelope`.
std::string armored_text(std::vector<uint8_t> &envelope) {
  static const uint8_t kMessage[] = "the message";
  uint8_t *sealed = nullptr;
  uint64_t sealed_len = 0;
  char *text = nullptr;
  EXPECT_EQ(corvane_seal_envelope("a@example.org", "b@example.org", "s",
                                  kMessage, sizeof kMessage, nullptr, 0, 0,
                                  &sealed, &sealed_len),
            CORVANE_OK);
  EXPECT_EQ(corvane_armor(sealed, sealed_len, &text), CORVANE_OK);
  envelope.assign(sealed, sealed + sealed_len);
  std::string armored = std::string("Hello\n\n") + text;
  std::free(sealed);
  std::free(text);
  return armored;
}

TEST(TextScan, ACopyOfABlockIsCheckedAgainstWhatWasJudged) {
  std::vector<uint8_t> envelope;
  const std::string text = armored_text(envelope);
  const size_t body = text.find("\n\n", text.find("-----BEGIN")) + 2;
  // Each edit keeps the block's length: the same text, a base64 character
  // changed (it decodes, to other bytes), a stray character (it no longer
  // decodes).
  struct Edit {
    const char *name;
    char replacement;  // at the body's 100th character; 0 for none
    bool same;
  };
  static constexpr Edit kEdits[] = {
      {"unchanged", 0, true},
      {"other bytes", 'Q', false},
      {"no longer decodes", '!', false},
  };
  const AbortOnFailedRead failure;
  for (const Edit &edit : kEdits) {
    SCOPED_TRACE(edit.name);
    char path[] = "/tmp/corvane-text-scan-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    ASSERT_TRUE(write_all(fd, reinterpret_cast<const uint8_t *>(text.data()),
                          text.size()));
    TextScan scan(fd, 0, text.size(), failure);
    TextBlock block;
    uint64_t present = 0;
    ASSERT_TRUE(scan.next_envelope(block, &present, true));
    EXPECT_EQ(block.decoded_len, envelope.size());
    if (edit.replacement != 0) {
      const char replacement =
          text[body + 100] == edit.replacement ? 'R' : edit.replacement;
      ASSERT_TRUE(pwrite_all(
          fd, body + 100, reinterpret_cast<const uint8_t *>(&replacement), 1));
    }
    Spool copy;
    ASSERT_EQ(copy.open(), CORVANE_OK);
    EXPECT_EQ(copy_judged_body(fd, block, copy, failure), edit.same);
    if (edit.same) {
      std::vector<uint8_t> copied(envelope.size());
      ASSERT_EQ(copy.read_at(0, copied.data(), copied.size()), CORVANE_OK);
      EXPECT_EQ(copied, envelope);
    }
    close(fd);
  }
}

}  // namespace
}  // namespace corvane::cli
