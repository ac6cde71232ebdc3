// SPDX-License-Identifier: Apache-2.0
// Every line kernel this processor runs against the portable one, the
// reference: the same characters and end for every length encoded, the same
// verdict and every output byte the same (garbage on failure included) for
// every text of whole lines decoded, valid or not. Buffers are exact-size
// heap copies so that ASan sees a load or store past a line.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "armor/base64.h"
#include "support/envelope_fixture.h"
#include "support/text_edits.h"

namespace corvane {
namespace {

using test::Bytes;

constexpr size_t kLineBytes = 48;

std::span<const Base64LineKernels> kernels() { return base64_line_kernels(); }

const Base64LineKernels &reference() { return kernels()[0]; }

Bytes random_bytes(std::mt19937 &rng, size_t n) {
  Bytes b(n);
  for (uint8_t &v : b) {
    v = static_cast<uint8_t>(rng());
  }
  return b;
}

std::string encode_lines_with(const Base64LineKernels &k, const Bytes &data) {
  const size_t chars = base64_encoded_len(data.size());
  std::vector<char> out(chars + (chars + kLineChars - 1) / kLineChars);
  const char *end = k.encode_lines(data.data(), data.size(), out.data());
  EXPECT_EQ(end, out.data() + out.size()) << k.name;
  return {out.data(), out.size()};
}

struct Decoded {
  bool ok;
  Bytes out;
};

// Decodes `text`, `lines` whole lines of `stride` bytes, into a buffer
// preset to a pattern so that a byte left unwritten shows too.
Decoded decode_with(const Base64LineKernels &k, const std::string &text,
                    size_t lines, size_t stride) {
  std::vector<char> in(text.begin(), text.end());
  Bytes out(kLineBytes * lines, 0xa5);
  const bool ok = k.decode_full_lines(in.data(), lines, stride, out.data());
  return {ok, out};
}

// Holds every kernel's decoding of `text` to the reference's; returns the
// reference's verdict.
bool decodes_alike(const std::string &text, size_t stride) {
  const size_t lines = text.size() / stride;
  EXPECT_EQ(text.size(), lines * stride);
  const Decoded want = decode_with(reference(), text, lines, stride);
  for (const Base64LineKernels &k : kernels().subspan(1)) {
    const Decoded got = decode_with(k, text, lines, stride);
    EXPECT_EQ(got.ok, want.ok) << k.name;
    EXPECT_EQ(got.out, want.out) << k.name;
  }
  return want.ok;
}

// Whole lines of random bytes' text, each ending in LF, or CR LF when
// `stride` is 66.
std::string random_lines(std::mt19937 &rng, size_t lines, size_t stride) {
  const std::string lf =
      encode_lines_with(reference(), random_bytes(rng, kLineBytes * lines));
  return stride == kLineChars + 1 ? lf : test::crlf(lf);
}

// The reference first, then every wider form the processor has, so that
// the tests below hold each of them to it.
TEST(Base64Kernels, ListsEveryFormThisProcessorRuns) {
  std::vector<std::string> names;
  for (const Base64LineKernels &k : kernels()) {
    names.emplace_back(k.name);
    RecordProperty("kernel_" + names.back(), "available");
  }
  std::vector<std::string> want = {"scalar"};
#if defined(__x86_64__)
  if (__builtin_cpu_supports("ssse3")) {
    want.emplace_back("ssse3");
  }
  if (__builtin_cpu_supports("avx2")) {
    want.emplace_back("avx2");
  }
#endif
  EXPECT_EQ(names, want);
}

TEST(Base64Kernels, EncodeLinesAgreeAtEveryLength) {
  std::mt19937 rng(20);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 5 * kLineBytes + 3; ++n) {
    lengths.push_back(n);
  }
  for (size_t n : {size_t{4096}, size_t{65536 + 1}, 1000 * kLineBytes + 47}) {
    lengths.push_back(n);
  }
  for (size_t n : lengths) {
    const Bytes data = random_bytes(rng, n);
    const std::string want = encode_lines_with(reference(), data);
    for (const Base64LineKernels &k : kernels().subspan(1)) {
      EXPECT_EQ(encode_lines_with(k, data), want) << k.name << ", n = " << n;
    }
  }
  // Every byte value in every lane of a line.
  Bytes all(kLineBytes * 16);
  for (size_t i = 0; i < all.size(); ++i) {
    all[i] = static_cast<uint8_t>(i * 7 + i / 256);
  }
  const std::string want = encode_lines_with(reference(), all);
  for (const Base64LineKernels &k : kernels().subspan(1)) {
    EXPECT_EQ(encode_lines_with(k, all), want) << k.name;
  }
}

TEST(Base64Kernels, DecodeValidLinesAgree) {
  std::mt19937 rng(21);
  for (size_t stride : {kLineChars + 1, kLineChars + 2}) {
    for (size_t lines : {0, 1, 2, 3, 7, 100}) {
      SCOPED_TRACE("stride " + std::to_string(stride) + ", lines " +
                   std::to_string(lines));
      EXPECT_TRUE(decodes_alike(random_lines(rng, lines, stride), stride));
    }
  }
}

// Each of the 256 byte values at each position of a line, its end included:
// stray bytes, '=' anywhere, wrong line ends. A line of its own is both the
// first and the last, where the stores end.
TEST(Base64Kernels, DecodeEveryByteAtEveryPositionAgrees) {
  std::mt19937 rng(22);
  for (size_t stride : {kLineChars + 1, kLineChars + 2}) {
    const std::string text = random_lines(rng, 1, stride);
    for (size_t pos = 0; pos < stride; ++pos) {
      for (unsigned v = 0; v < 256; ++v) {
        std::string edited = text;
        edited[pos] = static_cast<char>(v);
        decodes_alike(edited, stride);
        if (HasFailure()) {
          FAIL() << "stride " << stride << ", at " << pos << ", byte " << v;
        }
      }
    }
  }
}

TEST(Base64Kernels, DecodeEditedLinesAgree) {
  std::mt19937 rng(23);
  const std::string lf = random_lines(rng, 3, kLineChars + 1);
  const std::string cr = test::crlf(lf);
  auto put = [](std::string text, size_t at, const std::string &s) {
    return text.replace(at, s.size(), s);
  };
  const struct {
    const char *name;
    std::string text;
    size_t stride;
    bool ok;
  } kCases[] = {
      {"padded end", put(lf, 2 * 65 + 62, "=="), 65, true},
      {"padding mid-line", put(lf, 65 + 10, "=="), 65, true},
      {"all '='", std::string(64, '=') + "\n", 65, true},
      {"CR LF text read as LF", cr.substr(0, size_t{3} * 65), 65, false},
      {"LF text read as CR LF", lf.substr(0, size_t{2} * 66), 66, false},
      {"LF CR instead of CR LF", put(cr, 66 + 64, "\n\r"), 66, false},
      {"strays in two lines", put(put(lf, 3, std::string(1, '\0')), 140, "-"),
       65, false},
      {"high bytes", put(cr, 66 + 5, "\x80\xff\xc3\xa9"), 66, false},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodes_alike(c.text, c.stride), c.ok);
  }
}

// Random lines over the alphabet, '=' and a few strays, with now and then a
// wrong line end: most fail, each the same way in every kernel.
TEST(Base64Kernels, DecodeRandomTextsAgree) {
  static constexpr char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="
      "=-_.:\r\n \t@[`{";
  std::mt19937 rng(24);
  for (int round = 0; round < 3000; ++round) {
    const size_t stride = rng() % 2 == 0 ? kLineChars + 1 : kLineChars + 2;
    const size_t lines = 1 + rng() % 4;
    // Mostly alphabet characters, so that valid lines come up too.
    const size_t pool = rng() % 3 == 0 ? sizeof kChars - 1 : 64;
    std::string text;
    for (size_t l = 0; l < lines; ++l) {
      for (size_t i = 0; i < kLineChars; ++i) {
        text += kChars[rng() % pool];
      }
      text += stride == kLineChars + 2 ? "\r\n" : "\n";
      if (rng() % 16 == 0) {
        text[text.size() - 1 - rng() % (stride - kLineChars)] = 'A';
      }
    }
    decodes_alike(text, stride);
  }
}

}  // namespace
}  // namespace corvane
