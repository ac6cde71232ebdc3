// SPDX-License-Identifier: Apache-2.0
// The internal base64 codec: decoding what the encoders made gives back the
// bytes; decoding arbitrary text succeeds exactly when its length is a
// multiple of 4 and every character is in the alphabet or '=', with the
// length its padding implies; and the line decoder, whenever it accepts a
// text, gives what the plain decoder gives for it without its line ends.
// Inputs are exact-size heap copies without a terminator, so a sanitizer
// sees any read past them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "armor/base64.h"
#include "fuzz_check.h"

namespace {

bool in_alphabet(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

void encode_then_decode(const uint8_t *data, size_t size) {
  const corvane::HeapText text = corvane::base64_encode(data, size);
  FUZZ_CHECK(text != nullptr);
  const size_t text_len = corvane::base64_encoded_len(size);
  FUZZ_CHECK(std::strlen(text.get()) == text_len);
  std::unique_ptr<char[]> exact(new char[text_len]);
  std::memcpy(exact.get(), text.get(), text_len);
  corvane::HeapBytes decoded;
  size_t decoded_len = 0;
  FUZZ_CHECK(corvane::base64_decode(exact.get(), text_len, &decoded,
                                    &decoded_len) == CORVANE_OK);
  FUZZ_CHECK(decoded_len == size);
  FUZZ_CHECK(std::memcmp(decoded.get(), data, size) == 0);
}

void decode_arbitrary(const uint8_t *data, size_t size) {
  std::unique_ptr<char[]> text(new char[size]);
  std::memcpy(text.get(), data, size);
  bool acceptable = size % 4 == 0;
  for (size_t i = 0; i < size; ++i) {
    acceptable = acceptable && in_alphabet(data[i]);
  }
  const size_t untouched = 0xdeadbeef;
  corvane::HeapBytes decoded;
  size_t decoded_len = untouched;
  const corvane_status status =
      corvane::base64_decode(text.get(), size, &decoded, &decoded_len);
  FUZZ_CHECK(status == (acceptable ? CORVANE_OK : CORVANE_ERR_INVALID));
  if (!acceptable) {
    FUZZ_CHECK(decoded == nullptr && decoded_len == untouched);
    return;
  }
  const size_t pad =
      size >= 2 ? (data[size - 1] == '=') + (data[size - 2] == '=') : 0;
  FUZZ_CHECK(decoded_len == size / 4 * 3 - pad);
}

void encode_lines_then_decode(const uint8_t *data, size_t size) {
  const size_t chars = corvane::base64_encoded_len(size);
  const size_t text_len =
      chars + (chars + corvane::kLineChars - 1) / corvane::kLineChars;
  std::unique_ptr<char[]> text(new char[text_len]);
  FUZZ_CHECK(corvane::base64_encode_lines(data, size, text.get()) ==
             text.get() + text_len);
  corvane::HeapBytes decoded;
  size_t decoded_len = 0;
  FUZZ_CHECK(corvane::base64_decode_lines(text.get(), text_len, &decoded,
                                          &decoded_len) == CORVANE_OK);
  FUZZ_CHECK(decoded_len == size);
  FUZZ_CHECK(std::memcmp(decoded.get(), data, size) == 0);
}

void decode_lines_arbitrary(const uint8_t *data, size_t size) {
  std::unique_ptr<char[]> text(new char[size]);
  std::memcpy(text.get(), data, size);
  corvane::HeapBytes lines;
  size_t lines_len = 0;
  const corvane_status status =
      corvane::base64_decode_lines(text.get(), size, &lines, &lines_len);
  if (status != CORVANE_OK) {
    FUZZ_CHECK(status == CORVANE_ERR_INVALID && lines == nullptr);
    return;
  }
  std::string joined;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\r' && data[i] != '\n') {
      joined += static_cast<char>(data[i]);
    }
  }
  std::unique_ptr<char[]> exact(new char[joined.size()]);
  std::memcpy(exact.get(), joined.data(), joined.size());
  corvane::HeapBytes plain;
  size_t plain_len = 0;
  FUZZ_CHECK(corvane::base64_decode(exact.get(), joined.size(), &plain,
                                    &plain_len) == CORVANE_OK);
  FUZZ_CHECK(plain_len == lines_len);
  FUZZ_CHECK(std::memcmp(plain.get(), lines.get(), lines_len) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  encode_then_decode(data, size);
  encode_lines_then_decode(data, size);
  decode_arbitrary(data, size);
  decode_lines_arbitrary(data, size);
  return 0;
}
