// SPDX-License-Identifier: Apache-2.0
// The base64 codec on its own: the standard vectors, the padding rule, what
// the decoder refuses, and agreement with libcrypto's encoder over every
// tail length and the wide fast paths.
#include "armor/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <optional>
#include <string>

#include "support/envelope_fixture.h"
#include "support/text_edits.h"

namespace corvane {
namespace {

using test::Bytes;
using test::crlf;

std::string encode(const Bytes &data) {
  HeapText text = base64_encode(data.data(), data.size());
  return text ? std::string(text.get()) : std::string("<null>");
}

using Decoder = corvane_status (*)(const char *, size_t, HeapBytes *, size_t *);

// The decoded bytes, or nothing when the decoder refuses the text, which it
// must do with CORVANE_ERR_INVALID and its outs untouched.
std::optional<Bytes> decode_with(Decoder decoder, const std::string &text) {
  HeapBytes out;
  size_t len = 12345;
  const corvane_status status = decoder(text.data(), text.size(), &out, &len);
  if (status != CORVANE_OK) {
    EXPECT_EQ(status, CORVANE_ERR_INVALID);
    EXPECT_FALSE(out) << "buffer written on failure";
    EXPECT_EQ(len, 12345u) << "length written on failure";
    return std::nullopt;
  }
  EXPECT_TRUE(out);
  return Bytes(out.get(), out.get() + len);
}

std::optional<Bytes> decode(const std::string &text) {
  return decode_with(base64_decode, text);
}

TEST(Base64, StandardVectorsBothWays) {
  const struct {
    const char *data;
    const char *text;
  } kCases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto &c : kCases) {
    const Bytes data = test::bytes_of(c.data);
    EXPECT_EQ(encode(data), c.text);
    EXPECT_EQ(decode(c.text), data) << c.text;
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  Bytes all(256);
  for (size_t i = 0; i < all.size(); ++i) {
    all[i] = static_cast<uint8_t>(i);
  }
  const std::string text = encode(all);
  EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
  EXPECT_EQ(text.substr(text.size() - 8), "/P3+/w==");
  EXPECT_EQ(decode(text), all);
}

TEST(Base64, DecoderCases) {
  const struct {
    const char *text;
    std::optional<Bytes> bytes;
  } kCases[] = {
      {"", Bytes{}},
      {"Zg", std::nullopt},  // length no multiple of 4
      {"Zm9", std::nullopt},
      {"Zm9vY", std::nullopt},
      {"Zm9vYmFy=", std::nullopt},
      {"Zm9*", std::nullopt},  // a byte outside the table
      {"Zm9v Zg=", std::nullopt},
      {"Zm9v\x80mFy", std::nullopt},
      {"Zm9vYmF\xff", std::nullopt},
      {"Zm9\nYmFy", std::nullopt},
      // Third character '=' with an alphabet character after it: only the
      // second-to-last counts as padding, and '=' reads as zero bits.
      {"Zm=v", Bytes{0x66, 0x60}},
      {"Zm9vZm=v", Bytes{0x66, 0x6f, 0x6f, 0x66, 0x60}},
      {"====", Bytes{0x00}},
      {"A===", Bytes{0x00}},
      {"=AAA", Bytes{0x00, 0x00, 0x00}},
      {"Zg==Zm8=", Bytes{0x66, 0x00, 0x00, 0x66, 0x6f}},
  };
  for (const auto &c : kCases) {
    EXPECT_EQ(decode(c.text), c.bytes) << "text: " << c.text;
  }
}

TEST(Base64, AgreesWithLibcryptoOverAllTailLengths) {
  const Bytes data = test::pattern(100003);
  std::string expected(base64_encoded_len(data.size()) + 1, '\0');
  for (size_t n = 0; n <= data.size(); n += n < 200 ? 1 : 9973) {
    const Bytes part(data.begin(), data.begin() + n);
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(expected.data()),
                        part.data(), static_cast<int>(n));
    const std::string text = encode(part);
    ASSERT_EQ(text, expected.substr(0, static_cast<size_t>(written)))
        << "n = " << n;
    ASSERT_EQ(decode(text), part) << "n = " << n;
  }
}

// Every character position is checked, in the wide loops and in the tail.
TEST(Base64, InvalidByteAnywhereIsRefused) {
  const std::string good = encode(test::pattern(75));
  ASSERT_EQ(good.size(), 100u);
  for (size_t i = 0; i < good.size(); ++i) {
    for (char bad : {'*', '\0', '\n', '-'}) {
      std::string text = good;
      text[i] = bad;
      EXPECT_EQ(decode(text), std::nullopt) << "position " << i;
    }
  }
}

TEST(Base64, DecodedBufferHasOneSpareByte) {
  // Every accepted length, including none at all, comes back in a buffer
  // that is one byte longer, so callers may always dereference it.
  for (const char *text : {"", "Zg==", "Zm9vYmFy"}) {
    HeapBytes out;
    size_t len = 0;
    ASSERT_EQ(base64_decode(text, std::strlen(text), &out, &len), CORVANE_OK);
    ASSERT_TRUE(out) << text;
    out[len] = 0xa5;  // in bounds: sanitizers catch it otherwise
  }
}

std::string encode_lines(const Bytes &data) {
  std::string text(base64_encoded_len(data.size()) * 2 + 2, '\0');
  char *end = base64_encode_lines(data.data(), data.size(), text.data());
  text.resize(static_cast<size_t>(end - text.data()));
  return text;
}

std::optional<Bytes> decode_lines(const std::string &body) {
  return decode_with(base64_decode_lines, body);
}

std::string without(const std::string &text, const std::string &drop) {
  std::string out;
  for (char c : text) {
    if (drop.find(c) == std::string::npos) {
      out += c;
    }
  }
  return out;
}

TEST(Base64Lines, WritesSixtyFourCharactersALine) {
  for (size_t n : {1, 47, 48, 49, 50, 95, 96, 97, 98, 1000}) {
    const Bytes data = test::pattern(n);
    const std::string text = encode_lines(data);
    const std::string joined = without(text, "\n");
    EXPECT_EQ(joined, encode(data)) << "n = " << n;
    const size_t lines = (joined.size() + 63) / 64;
    ASSERT_EQ(text.size(), joined.size() + lines);
    for (size_t i = 64; i < text.size(); i += 65) {
      EXPECT_EQ(text[i], '\n') << "n = " << n << ", at " << i;
    }
    EXPECT_EQ(text.back(), '\n');
  }
  EXPECT_EQ(encode_lines({}), "");
}

// The armor's own lines decode in place; what comes out is always what the
// text gives with its line ends removed, and any other shape is left to the
// filtering path.
TEST(Base64Lines, DecodesTheArmorsLinesAndNothingElse) {
  for (size_t n : {0, 1, 2, 3, 45, 47, 48, 49, 50, 96, 97, 1000}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const Bytes data = test::pattern(n);
    const std::string lf = encode_lines(data);
    const std::string shapes[] = {
        lf, crlf(lf), lf.substr(0, lf.size() - (n > 0)),
        crlf(lf).substr(0, crlf(lf).size() - size_t{2} * (n > 0))};
    for (const std::string &body : shapes) {
      EXPECT_EQ(decode_lines(body), data);
    }
    if (lf.size() < 130) {
      continue;
    }
    std::string mixed = lf;
    mixed.replace(129, 1, "\r\n");  // second line ends in CR LF
    std::string short_line = lf;
    short_line.erase(3, 1).insert(70, "A");
    std::string spaced = lf;
    spaced.insert(66, " ");
    std::string cr_inside = lf;
    cr_inside.insert(20, "\r");
    // A line end where the layout expects one, replaced by an alphabet
    // character: the second line's LF, or the CR of its CR LF.
    std::string lf_replaced = lf;
    lf_replaced[2 * 65 - 1] = 'A';
    std::string cr_replaced = crlf(lf);
    cr_replaced[66 + 64] = 'A';
    const std::string odd_shapes[] = {mixed,     short_line,  spaced,
                                      cr_inside, lf_replaced, cr_replaced};
    for (const std::string &body : odd_shapes) {
      const std::optional<Bytes> got = decode_lines(body);
      if (got) {
        EXPECT_EQ(got, decode(without(body, "\r\n")));
      }
    }
    EXPECT_EQ(decode_lines(mixed), std::nullopt);
    EXPECT_EQ(decode_lines(spaced), std::nullopt);
    EXPECT_EQ(decode_lines(lf_replaced), std::nullopt);
    EXPECT_EQ(decode_lines(cr_replaced), std::nullopt);
  }
}

}  // namespace
}  // namespace corvane
