// SPDX-License-Identifier: Apache-2.0
// Reading a command's input as a binary or an armored envelope.
#include "envelope_input.h"

#include <cstring>
#include <ctime>

#include "failure.h"

namespace corvane::cli {
namespace {

// No envelope, binary or armored, is larger; reading stops there.
constexpr uint64_t kMaxInputLen = uint64_t{4} << 30;
constexpr size_t kMagicLen = sizeof CORVANE_MAGIC - 1;
constexpr size_t kBeginLen = sizeof CORVANE_ARMOR_BEGIN - 1;

// Where the first armored block in `text` begins, or null.
const uint8_t *find_armor(const WipedBuffer &text) {
  return static_cast<const uint8_t *>(
      memmem(text.data(), text.size(), CORVANE_ARMOR_BEGIN, kBeginLen));
}

// Whether `input` is taken as a binary envelope: it starts with the magic,
// and either holds no armored block or is an envelope of the length its
// header announces (so a text that merely starts with the magic and holds
// an armored block is read as text).
bool is_binary(const WipedBuffer &input) {
  if (!starts_with_magic(input.data(), input.size())) {
    return false;
  }
  if (find_armor(input) == nullptr) {
    return true;
  }
  if (input.size() < CORVANE_HEADER_SIZE) {
    return false;
  }
  uint32_t ciphertext_len = 0;
  std::memcpy(&ciphertext_len,
              input.data() + offsetof(corvane_envelope_header, ciphertext_len),
              sizeof ciphertext_len);
  return ciphertext_len <= input.size() - CORVANE_HEADER_SIZE;
}

}  // namespace

void read_input(Input &input, WipedBuffer &out) {
  input.read_all(
      out, kMaxInputLen, kExitInvalid,
      input.name() + " is larger than 4 GiB, more than any envelope");
}

bool starts_with_magic(const uint8_t *bytes, size_t len) {
  return len >= kMagicLen && std::memcmp(bytes, CORVANE_MAGIC, kMagicLen) == 0;
}

std::string too_short_cause(uint64_t len) {
  return "the input is too short to be an envelope (" + std::to_string(len) +
         " bytes, at least " + std::to_string(CORVANE_HEADER_SIZE) + " needed)";
}

corvane_status dearmor_text(WipedBuffer &text, LibraryBuffer &envelope) {
  const uint8_t *marker = find_armor(text);
  const size_t start = marker == nullptr ? 0 : marker - text.data();
  text.terminate();  // may move the bytes
  return corvane_dearmor(reinterpret_cast<const char *>(text.data() + start),
                         envelope.out_bytes(), envelope.out_len());
}

bool expired(const corvane_envelope_header &header) {
  // The library's own rule: refused once the expiry second has passed.
  return header.expires_at != 0 &&
         header.expires_at < static_cast<uint64_t>(std::time(nullptr));
}

Envelope::Envelope(WipedBuffer &input) : decoded_(false) {
  if (is_binary(input)) {
    data_ = input.data();
    len_ = input.size();
    if (len_ < CORVANE_HEADER_SIZE) {
      fail_status(CORVANE_ERR_INVALID, too_short_cause(len_));
    }
  } else {
    const corvane_status status = dearmor_text(input, decoded_);
    if (status == CORVANE_ERR_INVALID) {
      fail_status(status,
                  "the input is neither an envelope nor text holding a "
                  "readable armored envelope");
    }
    if (status != CORVANE_OK) {
      fail_status(status, default_words(status));
    }
    data_ = decoded_.data();
    len_ = decoded_.size();
    if (len_ < CORVANE_HEADER_SIZE || !starts_with_magic(data_, len_)) {
      fail_status(CORVANE_ERR_INVALID,
                  "the armored text does not hold an envelope");
    }
  }
  std::memcpy(&header_, data_, CORVANE_HEADER_SIZE);
}

}  // namespace corvane::cli
