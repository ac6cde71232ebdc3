// SPDX-License-Identifier: Apache-2.0
// Seal -> armor -> dearmor -> open on messages and header texts taken from
// the fuzzer's input: dearmoring gives back the envelope byte for byte, and
// opening it gives back the message and the texts exactly; the armored text
// holds no terminal-unsafe character but its line ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "armor/terminal_text.h"
#include "corvane.h"
#include "fuzz_check.h"

namespace {

// Takes up to `max_len` bytes off the front of the input.
std::string take(const uint8_t *&data, size_t &size, size_t max_len) {
  const size_t n = size < max_len ? size : max_len;
  std::string s(reinterpret_cast<const char *>(data), n);
  data += n;
  size -= n;
  return s;
}

// What a header field holds for `text`: up to its first zero byte, cut to
// leave room for a terminator.
std::string stored(const std::string &text, size_t field_size) {
  return std::string(text.c_str(), strnlen(text.c_str(), field_size - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5) {
    return 0;
  }
  // Byte 0 selects passphrase, user flag and expiry; bytes 1-4 the lengths
  // of the three texts and the passphrase; the rest is the message.
  const uint8_t options = data[0];
  const size_t lens[4] = {data[1] % 160u, data[2] % 160u,
                          size_t{data[3]} * 2 % 300u, data[4] % 40u};
  data += 5;
  size -= 5;
  const std::string sender = take(data, size, lens[0]);
  const std::string recipient = take(data, size, lens[1]);
  const std::string subject = take(data, size, lens[2]);
  const std::string passphrase = take(data, size, lens[3]);
  const char *pass = (options & 1) ? passphrase.c_str() : nullptr;
  static const uint8_t kEmpty = 0;
  const uint8_t *message = size != 0 ? data : &kEmpty;

  uint8_t *envelope = nullptr;
  uint64_t envelope_len = 0;
  FUZZ_CHECK(corvane_seal_envelope(sender.c_str(), recipient.c_str(),
                                   subject.c_str(), message, size, pass,
                                   (options & 4) ? 1 : 0, options & 2,
                                   &envelope, &envelope_len) == CORVANE_OK);
  FUZZ_CHECK(envelope_len == CORVANE_HEADER_SIZE + size);

  char *text = nullptr;
  FUZZ_CHECK(corvane_armor(envelope, envelope_len, &text) == CORVANE_OK);
  for (const char *line = text; *line != '\0';) {
    const char *lf = std::strchr(line, '\n');
    FUZZ_CHECK(lf != nullptr);
    const std::string_view shown(line, static_cast<size_t>(lf - line));
    FUZZ_CHECK(corvane::find_terminal_unsafe(shown) == std::string_view::npos);
    line = lf + 1;
  }
  uint8_t *dearmored = nullptr;
  uint64_t dearmored_len = 0;
  FUZZ_CHECK(corvane_dearmor(text, &dearmored, &dearmored_len) == CORVANE_OK);
  FUZZ_CHECK(dearmored_len == envelope_len);
  FUZZ_CHECK(std::memcmp(dearmored, envelope, envelope_len) == 0);
  std::free(text);
  std::free(envelope);

  corvane_envelope_header header;
  uint8_t *opened = nullptr;
  uint64_t opened_len = 0;
  FUZZ_CHECK(corvane_open_envelope(dearmored, dearmored_len, pass, &header,
                                   &opened, &opened_len) == CORVANE_OK);
  FUZZ_CHECK(opened_len == size);
  FUZZ_CHECK(std::memcmp(opened, message, size) == 0);
  FUZZ_CHECK(stored(sender, sizeof header.sender) == header.sender);
  FUZZ_CHECK(stored(recipient, sizeof header.recipient) == header.recipient);
  FUZZ_CHECK(stored(subject, sizeof header.subject) == header.subject);
  std::free(opened);
  std::free(dearmored);
  return 0;
}
