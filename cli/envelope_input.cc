// SPDX-License-Identifier: Apache-2.0
// Reading a command's input as envelopes, binary or armored, in text or
// mail.
#include "envelope_input.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <limits>

#include "failure.h"

namespace corvane::cli {
namespace {

bool holds_armor(const WipedBuffer &text) {
  return memmem(text.data(), text.size(), CORVANE_ARMOR_BEGIN,
                sizeof CORVANE_ARMOR_BEGIN - 1) != nullptr;
}

std::string plural(size_t n, const char *word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// "1 message, 2 parts, no envelope": what was searched in a mail.
[[noreturn]] void fail_nothing_in_mail(const InputSearch &search) {
  fail(kExitInvalid, plural(search.messages, "message") + ", " +
                         plural(search.parts, "part") + ", no envelope");
}

// Whether nothing was found in a mail or mailbox that holds no armored
// text either, so that the words can say what was searched; otherwise the
// input is read as a text.
bool nothing_in_mail(const InputSearch &search, const WipedBuffer &input) {
  return search.found.empty() &&
         (search.shape == InputSearch::kMail ||
          search.shape == InputSearch::kMailbox) &&
         !holds_armor(input);
}

}  // namespace

void fail_pick(size_t n, size_t count) {
  fail(kExitInvalid, "--pick " + std::to_string(n) + " asks for envelope " +
                         std::to_string(n) + ", but the input holds " +
                         (count == 1 ? std::string("only 1 envelope")
                                     : "only " + plural(count, "envelope")));
}

namespace {

std::string too_large_cause(const Input &input) {
  return input.name() + " is larger than 4 GiB, more than any envelope";
}

}  // namespace

void read_input(Input &input, WipedBuffer &out) {
  input.read_all(out, kMaxInputLen, kExitInvalid, too_large_cause(input));
}

void fail_input_too_large(const Input &input) {
  fail(kExitInvalid, too_large_cause(input));
}

std::string too_short_cause(uint64_t len) {
  return "the input is too short to be an envelope (" + std::to_string(len) +
         " bytes, at least " + std::to_string(CORVANE_HEADER_SIZE) + " needed)";
}

bool expired(const corvane_envelope_header &header) {
  // The library's own rule: refused once the expiry second has passed.
  return header.expires_at != 0 &&
         header.expires_at < static_cast<uint64_t>(std::time(nullptr));
}

void refuse_trailing_bytes(const corvane_envelope_header &header, uint64_t size,
                           const std::string &where) {
  const uint64_t end = CORVANE_HEADER_SIZE + uint64_t{header.ciphertext_len};
  if (size <= end) {
    return;
  }
  fail(kExitInvalid, "the envelope in " + where + " is followed by " +
                         plural(size - end, "byte") +
                         " that are not part of it (its header "
                         "announces " +
                         std::to_string(header.ciphertext_len) +
                         " message bytes); give one envelope at a time");
}

bool read_exact_binary_header(Input &input, corvane_envelope_header &header) {
  struct stat st;
  if (!input.id().regular || fstat(input.fd(), &st) != 0 ||
      static_cast<uint64_t>(st.st_size) < CORVANE_HEADER_SIZE ||
      input.read_start(&header, sizeof header) != sizeof header) {
    return false;
  }
  // Exactly the announced length: the whole file would be taken as this
  // binary envelope (see is_binary), so its header is all there is to read.
  return starts_with_magic(header.magic, sizeof header.magic) &&
         static_cast<uint64_t>(st.st_size) ==
             CORVANE_HEADER_SIZE + uint64_t{header.ciphertext_len};
}

size_t pick_option(const Args &args) {
  const std::string *text = args.value("pick");
  if (text == nullptr) {
    return 1;
  }
  return static_cast<size_t>(
      parse_number(*text, "--pick", 1, std::numeric_limits<int32_t>::max()));
}

Envelope::Envelope(const uint8_t *data, uint64_t size, Location where)
    : data_(data), size_(size), where_(std::move(where)) {
  if (size_ < CORVANE_HEADER_SIZE) {
    fail_status(CORVANE_ERR_INVALID, too_short_cause(size_));
  }
  std::memcpy(&header_, data_, CORVANE_HEADER_SIZE);
}

namespace {

InputSearch find_terminated(WipedBuffer &input) {
  input.terminate();  // may move the bytes
  return find_envelopes(input.data(), input.size());
}

// The n-th envelope found (from 1), checked.
const FoundEnvelope &checked_pick(const InputSearch &search, size_t n) {
  if (n == 0 || n > search.found.size()) {
    fail_pick(n, search.found.size());
  }
  const FoundEnvelope &found = search.found[n - 1];
  if (found.kind == FoundEnvelope::kBinary) {
    const Envelope envelope(found.data, found.size, found.where);
    refuse_trailing_bytes(envelope.header(), found.size, describe(found.where));
  }
  return found;
}

// Decodes the first armored block in `text`. The search for it starts at
// its begin marker, so zero bytes before the block do not end the text.
corvane_status dearmor_text(WipedBuffer &text, LibraryBuffer &envelope) {
  const void *marker = memmem(text.data(), text.size(), CORVANE_ARMOR_BEGIN,
                              sizeof CORVANE_ARMOR_BEGIN - 1);
  const size_t start = marker == nullptr
                           ? 0
                           : static_cast<const uint8_t *>(marker) - text.data();
  text.terminate();  // may move the bytes
  return corvane_dearmor(reinterpret_cast<const char *>(text.data() + start),
                         envelope.out_bytes(), envelope.out_len());
}

// A text in which no envelope was found: its first armored block decoded,
// whatever it holds. Throws a Failure with `unreadable` when there is no
// readable block.
void dearmor_first_block(WipedBuffer &input, LibraryBuffer &decoded,
                         const char *unreadable) {
  const corvane_status status = dearmor_text(input, decoded);
  if (status == CORVANE_ERR_INVALID) {
    fail_status(status, unreadable);
  }
  if (status != CORVANE_OK) {
    fail_status(status);
  }
}

}  // namespace

InputEnvelopes::InputEnvelopes(WipedBuffer &input)
    : search_(find_terminated(input)) {
  if (!search_.found.empty()) {
    return;
  }
  if (nothing_in_mail(search_, input)) {
    fail_nothing_in_mail(search_);
  }
  if (const std::string damaged =
          damaged_block_cause(input.data(), input.size());
      !damaged.empty()) {
    fail_status(CORVANE_ERR_INVALID, damaged);
  }
  LibraryBuffer decoded(Wipe::kNo);
  dearmor_first_block(input, decoded,
                      "the input is neither an envelope nor text holding a "
                      "readable armored envelope");
  fail_status(CORVANE_ERR_INVALID,
              "the armored text does not hold an envelope");
}

bool InputEnvelopes::located() const {
  return search_.shape == InputSearch::kMail ||
         search_.shape == InputSearch::kMailbox || search_.found.size() > 1;
}

Envelope InputEnvelopes::pick(size_t n) const {
  const FoundEnvelope &found = checked_pick(search_, n);
  return Envelope(found.data, found.size, found.where);
}

void dearmor_input(WipedBuffer &input, size_t n, Output &output) {
  const InputSearch search = find_terminated(input);
  if (search.shape != InputSearch::kBinary && !search.found.empty()) {
    const FoundEnvelope &found = checked_pick(search, n);
    output.write(found.data, found.size);
    return;
  }
  if (nothing_in_mail(search, input)) {
    fail_nothing_in_mail(search);
  }
  // A binary envelope is refused here too: it holds no armored block.
  const std::string damaged = damaged_block_cause(input.data(), input.size());
  LibraryBuffer decoded(Wipe::kNo);
  dearmor_first_block(input, decoded,
                      damaged.empty()
                          ? "the input holds no readable armored envelope"
                          : damaged.c_str());
  if (n > 1) {
    fail_pick(n, 1);
  }
  output.write(decoded.data(), decoded.size());
}

}  // namespace corvane::cli
