// SPDX-License-Identifier: Apache-2.0
// Finding every envelope in a command's input: a binary envelope as it is,
// armored blocks in text, and in a mail or a mailbox every MIME part with
// its transfer encoding undone. Throws std::bad_alloc, and a Failure for a
// message of more parts than it reads; uses nothing of the tool but the
// search's own files and failure.h's inline half, so that the search
// library and a fuzz target can build it alone.
#ifndef CORVANE_CLI_MAIL_H_
#define CORVANE_CLI_MAIL_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "armor/armor_lines.h"

namespace corvane::cli {

// Whether the `len` bytes at `bytes` start with the envelope magic.
bool starts_with_magic(const uint8_t *bytes, size_t len);

// Whether `bytes` are taken as a binary envelope: they start with the magic,
// and either hold no armored block or are no longer than the length their
// header announces (so a text that merely starts with the magic and holds
// an armored block is read as text).
bool is_binary(const uint8_t *bytes, size_t len);

// Where an envelope was found. Every member is 0 or empty when it does not
// apply.
struct Location {
  size_t message = 0;  // 1 for the first message of a mailbox
  std::string part;    // the MIME part of a mail, numbered "1", "2.1", ...
  size_t line = 0;     // the begin marker's line in the (decoded) text
};

// "message 2, part 1.2, line 5"; "the input" when nothing applies.
std::string describe(const Location &where);

// "the armored block at line 3 does not decode: its body holds 1047 base64
// characters, not a multiple of 4", then, when `stray` found one, "; a
// stray '!' at line 9, column 12", its body starting on line `body_line`.
std::string undecodable_block_words(const Location &where, uint64_t kept,
                                    const StrayArmorChar &stray,
                                    size_t body_line);

struct FreeBytes {
  void operator()(uint8_t *bytes) const { std::free(bytes); }
};

// Move-only: a move keeps `data` valid.
struct FoundEnvelope {
  enum Kind { kBinary, kArmored } kind = kBinary;
  Location where;
  // The envelope's bytes: the input itself for a binary input, otherwise
  // decoded from a part or an armored block.
  const uint8_t *data = nullptr;
  size_t size = 0;
  std::unique_ptr<uint8_t, FreeBytes> decoded;  // `data`, unless the input
  std::string armor;  // the armored block it came from, when kept
};

struct InputSearch {
  enum Shape { kBinary, kText, kMail, kMailbox } shape = kText;
  std::vector<FoundEnvelope> found;
  size_t messages = 0;  // a mail is one message
  size_t parts = 0;     // the MIME parts searched, multiparts not counted
  // Why the first armored block the search met in the text it read (a
  // part decoded, an HTML part as shown) holds no envelope, when it
  // decodes to less than a header; see damaged_block_cause.
  std::string damaged;
};

struct SearchOptions {
  bool keep_armor = false;  // fill FoundEnvelope::armor (for checks)
  // Shown each part of a mail as it is searched, decoded (for checks).
  std::function<void(const Location &, const uint8_t *, size_t)> on_part;
};

// Finds the envelopes in the `len` bytes at `input`, in order:
// - an input taken as binary (is_binary) is one envelope, whatever its
//   length (the caller says when it is too short or too long);
// - a mail (RFC 5322 header fields, an empty line, a body) or a mailbox
//   (messages each after a "From " line that header fields follow) is
//   walked part by part, message/rfc822 parts included; a decoded part taken
//   as binary of at least the header's size is an envelope, an HTML part is
//   searched as the text it shows, any other as text;
// - a text, or a mail in whose parts nothing was found, is searched for
//   armored blocks: each that decodes to at least a header's bytes starting
//   with the magic is an envelope.
// A mail, or a message of a mailbox, larger than 64 MiB is searched as a
// text only; one of more than 10,000 parts, or of more lines that could
// start one, or of more text the parsers would keep (KeptText, HtmlText),
// is refused with a Failure. Within one message the same
// envelope found twice (as the text and the HTML of one
// multipart/alternative, say) is listed once. Text is searched by
// TextScan (text_scan.h) over memory, the search a text in a file gets.
// `input` must stay alive and unchanged while the result is used.
InputSearch find_envelopes(const uint8_t *input, size_t len,
                           const SearchOptions &options = {});

// Why the first armored block that find_envelopes meets in the `len` bytes
// at `input` (zero-terminated) holds no envelope, with where it starts in
// the text the search read: "the armored block at line 5 has no end
// marker", "the armored block at part 2, line 3 does not decode: ...".
// Empty when the search meets no begin marker, or when each block decodes
// to at least a header's bytes.
std::string damaged_block_cause(const uint8_t *input, size_t len);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_MAIL_H_
