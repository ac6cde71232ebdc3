// SPDX-License-Identifier: Apache-2.0
// Reading a command's input as envelopes: a binary envelope as it is, or
// every envelope found in a text, a mail or a mailbox, one of them picked.
#ifndef CORVANE_CLI_ENVELOPE_INPUT_H_
#define CORVANE_CLI_ENVELOPE_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "args.h"
#include "buffers.h"
#include "corvane.h"
#include "files.h"
#include "mail.h"

namespace corvane::cli {

// No envelope, binary or armored, is larger; reading stops there.
inline constexpr uint64_t kMaxInputLen = uint64_t{4} << 30;

// A mail larger than this is searched as a text only (see find_envelopes).
inline constexpr uint64_t kMaxMailSearchLen = uint64_t{64} << 20;

// Reads the whole input; more than any envelope, binary or armored, fails.
void read_input(Input &input, WipedBuffer &out);

// The failure for an input larger than kMaxInputLen.
[[noreturn]] void fail_input_too_large(const Input &input);

// "the input is too short to be an envelope (N bytes, at least 760 needed)".
std::string too_short_cause(uint64_t len);

// Whether the header says the envelope has expired, by the library's rule.
bool expired(const corvane_envelope_header &header);

// Throws a Failure (not an envelope) when a binary envelope of `size` bytes
// is longer than its header announces: what follows it (a second envelope
// run together with it, say) is not its to drop. `where` names the
// envelope ("the input", "message 2, part 1").
void refuse_trailing_bytes(const corvane_envelope_header &header, uint64_t size,
                           const std::string &where);

// Reads only the header of an input that is a regular file holding exactly
// one binary envelope of the length its header announces; false (nothing
// consumed) for any other input. A failed read throws a Failure.
bool read_exact_binary_header(Input &input, corvane_envelope_header &header);

// The failure for --pick N beyond the `count` envelopes of the input.
[[noreturn]] void fail_pick(size_t n, size_t count);

// The --pick N option: 1 when not given.
size_t pick_option(const Args &args);

// One envelope of the input, checked to be one: at least a header's bytes,
// starting with the magic, and for a binary one no bytes after its end.
class Envelope {
 public:
  Envelope(const uint8_t *data, uint64_t size, Location where);

  [[nodiscard]] const uint8_t *data() const { return data_; }
  [[nodiscard]] uint64_t size() const { return size_; }
  [[nodiscard]] const corvane_envelope_header &header() const {
    return header_;
  }
  [[nodiscard]] uint64_t message_bytes_present() const {
    return size_ - CORVANE_HEADER_SIZE;
  }
  [[nodiscard]] const Location &where() const { return where_; }

 private:
  const uint8_t *data_;
  uint64_t size_;
  Location where_;
  corvane_envelope_header header_;
};

// Every envelope in an input. Throws a Failure when none is found, in
// words that say what was searched.
class InputEnvelopes {
 public:
  explicit InputEnvelopes(WipedBuffer &input);

  [[nodiscard]] size_t count() const { return search_.found.size(); }
  // Whether each envelope is shown with where it was found: for a mail, a
  // mailbox, or more than one envelope.
  [[nodiscard]] bool located() const;
  // The n-th envelope (from 1); throws a Failure for one beyond the last.
  [[nodiscard]] Envelope pick(size_t n) const;

 private:
  InputSearch search_;
};

// For dearmor: writes the n-th envelope found in a text or a mail to
// `output`. A text in which no envelope is found has its first armored
// block decoded and written whatever it holds; a
// binary envelope is refused. Throws a Failure when there is nothing to
// write.
void dearmor_input(WipedBuffer &input, size_t n, Output &output);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_ENVELOPE_INPUT_H_
