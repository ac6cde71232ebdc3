// SPDX-License-Identifier: Apache-2.0
// The tool's JSON writer: every byte kept, escaped where it must be, and
// UTF-8 told from what only looks like it.
#include "json.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace corvane::cli {
namespace {

// Feeds raw byte strings from a table to json_string and compares both the text it returns and the
// validity flag it sets, since bytes that are not UTF-8 still yield output. A separate test fills
// one JsonObject with string, number, bool and null fields and compares the whole line, where
// field order and the final newline count too.
struct StringCase {
  const char *name;
  std::string bytes;
  // Includes the surrounding quotes, so the empty input expects two characters.
  std::string json;
  bool valid;
};

// Shown by name: printing the row's raw bytes would read its padding.
void PrintTo(const StringCase &c, std::ostream *os) { *os << c.name; }

const StringCase kStrings[] = {
    {"plain", "bob@example.org", R"("bob@example.org")", true},
    {"empty", "", R"("")", true},
    {"quote_and_backslash", "a\"b\\c", R"("a\"b\\c")", true},
    {"c0_controls_and_del", std::string("\0\t\n\x1b\x7f", 5),
     R"("\u0000\u0009\u000a\u001b\u007f")", true},
    {"c1_control",
     "a\xc2\x9b"
     "b",
     R"("a\u009bb")", true},
    {"bidi_controls",
     "\xe2\x80\xae\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x81\xa6"
     "\xe2\x81\xa9",
     R"("\u202e\u061c\u200e\u200f\u202a\u2066\u2069")", true},
    {"beside_the_bidi_controls", "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xb0",
     "\"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xb0\"", true},
    {"invisible_characters",
     "\xe2\x80\x8b\xe2\x80\xa8\xe2\x80\xa9\xef\xbb\xbf\xf3\xa0\x80\x81",
     R"("\u200b\u2028\u2029\ufeff\udb40\udc01")", true},
    {"lone_c1_byte",
     "a\x9b"
     "b",
     R"("a\ufffdb")", false},
    {"no_break_space_is_text", "\xc2\xa0", "\"\xc2\xa0\"", true},
    {"two_three_and_four_bytes", "\xc3\xa9\xe2\x80\x94\xf0\x9f\x93\xa8",
     "\"\xc3\xa9\xe2\x80\x94\xf0\x9f\x93\xa8\"", true},
    {"latin1_byte", "caf\xe9", R"("caf\ufffd")", false},
    {"lone_continuation", "\x80", R"("\ufffd")", false},
    {"overlong_slash", "\xc0\xaf", R"("\ufffd\ufffd")", false},
    {"overlong_three_bytes", "\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")", false},
    {"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", false},
    {"above_u10ffff", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")",
     false},
    {"cut_short_at_the_end", "a\xe2\x80", R"("a\ufffd\ufffd")", false},
};

class JsonStringTest : public testing::TestWithParam<StringCase> {};

TEST_P(JsonStringTest, Escapes) {
  const StringCase &c = GetParam();
  // Starts as the opposite of the expected flag, so a json_string that never writes it fails the
  // row.
  bool valid = !c.valid;
  EXPECT_EQ(json_string(c.bytes, &valid), c.json);
  EXPECT_EQ(valid, c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Json, JsonStringTest, testing::ValuesIn(kStrings),
    [](const testing::TestParamInfo<StringCase> &param_info) {
      return std::string(param_info.param.name);
    });

TEST(JsonObject, KeepsInvalidTextInHexBesideIt) {
  JsonObject json;
  json.add_string("subject", "caf\xe9");
  json.add_string("sender", "a");
  // This is 2^64 - 1, which a signed or floating-point conversion on the way would change.
  json.add_number("size", 18446744073709551615u);
  json.add_bool("expired", false);
  json.add_null("expires");
  EXPECT_EQ(json.line(),
            R"({"subject":"caf\ufffd","subject_hex":"636166e9","sender":"a",)"
            R"("size":18446744073709551615,"expired":false,"expires":null})"
            "\n");
}

}  // namespace
}  // namespace corvane::cli
