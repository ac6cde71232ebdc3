// SPDX-License-Identifier: Apache-2.0
// Reading a command's input as an envelope: a binary envelope as it is, or
// the first armored envelope in any text (a saved mail, say), decoded.
#ifndef CORVANE_CLI_ENVELOPE_INPUT_H_
#define CORVANE_CLI_ENVELOPE_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "buffers.h"
#include "corvane.h"
#include "files.h"

namespace corvane::cli {

// Reads the whole input; more than any envelope, binary or armored, fails.
void read_input(Input &input, WipedBuffer &out);

// Whether the `len` bytes at `bytes` start with the envelope magic.
bool starts_with_magic(const uint8_t *bytes, size_t len);

// "the input is too short to be an envelope (N bytes, at least 760 needed)".
std::string too_short_cause(uint64_t len);

// Decodes the first armored block in `text`. The search for it starts at
// its begin marker, so zero bytes before the block do not end the text.
[[nodiscard]] corvane_status dearmor_text(WipedBuffer &text,
                                          LibraryBuffer &envelope);

// Whether the header says the envelope has expired, by the library's rule.
bool expired(const corvane_envelope_header &header);

// The envelope a command works on: the input itself when it is a binary
// envelope, otherwise decoded from the first armored block in the input
// text. Throws a Failure for an input that is neither.
class Envelope {
 public:
  explicit Envelope(WipedBuffer &input);

  const uint8_t *data() const { return data_; }
  uint64_t size() const { return len_; }
  const corvane_envelope_header &header() const { return header_; }
  uint64_t message_bytes_present() const { return len_ - CORVANE_HEADER_SIZE; }

 private:
  LibraryBuffer decoded_;
  const uint8_t *data_ = nullptr;
  uint64_t len_ = 0;
  corvane_envelope_header header_;
};

}  // namespace corvane::cli

#endif  // CORVANE_CLI_ENVELOPE_INPUT_H_
