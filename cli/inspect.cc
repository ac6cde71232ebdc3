// SPDX-License-Identifier: Apache-2.0
// corvane inspect: the headers of the envelopes in an input shown without
// opening them.
#include <cstdio>
#include <string>
#include <vector>

#include "args.h"
#include "buffers.h"
#include "command_support.h"
#include "commands.h"
#include "corvane.h"
#include "display.h"
#include "envelope_input.h"
#include "failure.h"
#include "files.h"
#include "json.h"
#include "large_input.h"
#include "large_search.h"
#include "text_scan.h"

namespace corvane::cli {
namespace {

// Prints the header fields of each envelope in the input, as text or JSON, without decrypting
// anything. run_inspect picks one of three routes: a file that is exactly one binary envelope is
// shown from its header alone, an input small enough to hold is searched in memory by show_all,
// and a larger one is either a single binary envelope or goes through show_large. Each route makes
// an Envelope and hands it to text_lines or json_line. Envelopes are checked before the first is
// printed, so a refused input shows nothing.
constexpr char kInspectHelp[] = R"(Usage: corvane inspect [--json] [INPUT|-]

Shows the header of every envelope in INPUT (standard input for '-' or
none; a binary envelope, text holding armored envelopes, or a mail or
mailbox) without opening it: sender, recipient, subject, when it was
sealed and when it expires (UTC), whether it has expired, its flags and
the size of the message. Several envelopes, or any found in a mail, are
numbered with where each was found; 'open --pick N' opens the N-th. The
fields are not authenticated until the envelope is opened.

      --json  one JSON object per envelope, one per line
  -h, --help  show this help

Exit status: see 'corvane --help'.
)";

std::string text_lines(const Envelope &envelope) {
  const corvane_envelope_header &h = envelope.header();
  std::string message = std::to_string(h.ciphertext_len) + " bytes";
  // A cut-off envelope is still shown, with what is there: a header announcing 1000 bytes in an
  // input of 760 + 400 bytes gives "1000 bytes (truncated: 400 present)".
  if (envelope.message_bytes_present() < h.ciphertext_len) {
    message +=
        " (truncated: " + std::to_string(envelope.message_bytes_present()) +
        " present)";
  }
  // The sender, recipient and subject are whatever the envelope's maker wrote, so they pass
  // through printable: a newline in a subject would otherwise look like a further field, and
  // control characters would reach the terminal.
  return "sender:    " + printable(field_text(h.sender, sizeof h.sender)) +
         "\nrecipient: " +
         printable(field_text(h.recipient, sizeof h.recipient)) +
         "\nsubject:   " + printable(field_text(h.subject, sizeof h.subject)) +
         "\ncreated:   " + utc_time(h.created_at) + "\nexpires:   " +
         (h.expires_at == 0 ? "never" : utc_time(h.expires_at)) +
         "\nexpired:   " + (expired(h) ? "yes" : "no") +
         "\nflags:     " + flag_words(h.flags) + "\nmessage:   " + message +
         "\n";
}

// Beyond the year 9999 utc_time returns a plain count, which a reader expecting a date could not
// parse, so the value is null: 253402300799 is still a date, 253402300800 is not. The count itself
// stays in the matching _unix number.
void add_time(JsonObject &json, const char *key, uint64_t seconds) {
  if (seconds <= kLastIsoSecond) {
    json.add_string(key, utc_time(seconds));
  } else {
    json.add_null(key);
  }
}

// The texts go in as field_text returns them, without the \xNN form of printable, which is meant
// for people at a terminal.
std::string json_line(const Envelope &envelope, size_t index) {
  const corvane_envelope_header &h = envelope.header();
  JsonObject json;
  json.add_string("sender", field_text(h.sender, sizeof h.sender));
  json.add_string("recipient", field_text(h.recipient, sizeof h.recipient));
  json.add_string("subject", field_text(h.subject, sizeof h.subject));
  add_time(json, "created", h.created_at);
  // "expires" is null both for no expiry and for a time too late to show; "expires_unix" tells
  // them apart, being 0 only for the first.
  if (h.expires_at == 0) {
    json.add_null("expires");
  } else {
    add_time(json, "expires", h.expires_at);
  }
  json.add_bool("expired", expired(h));
  json.add_bool("passphrase", (h.flags & CORVANE_FLAG_PASSPHRASE) != 0);
  json.add_bool("user_flag", (h.flags & CORVANE_FLAG_USER) != 0);
  json.add_number("message_length", h.ciphertext_len);
  json.add_number("message_present", envelope.message_bytes_present());
  json.add_number("created_unix", h.created_at);
  json.add_number("expires_unix", h.expires_at);
  json.add_number("flags", h.flags);
  json.add_number("index", index);
  const Location &where = envelope.where();
  json.add_string("found_in", describe(where));
  // A message number or line of 0 and an empty part mean that the location has none. The key is
  // still written, as null, so that every object has the same keys.
  if (where.message != 0) {
    json.add_number("message_number", where.message);
  } else {
    json.add_null("message_number");
  }
  if (!where.part.empty()) {
    json.add_string("part", where.part);
  } else {
    json.add_null("part");
  }
  if (where.line != 0) {
    json.add_number("line", where.line);
  } else {
    json.add_null("line");
  }
  return json.line();
}

void print(const std::string &text) {
  // stdout is buffered, so a full disk may not show here but only at the flush that ends
  // run_inspect.
  if (std::fputs(text.c_str(), stdout) < 0) {
    fail(kExitIo, "standard output could not be written");
  }
}

void show(const Envelope &envelope, size_t n, size_t count, bool located,
          bool json) {
  if (json) {
    print(json_line(envelope, n));
    return;
  }
  // Only the text form needs this heading, as a JSON object carries its own index and location.
  // From the second envelope on, a blank line sets it apart from the one before.
  if (located) {
    print((n > 1 ? "\nenvelope " : "envelope ") + std::to_string(n) + " of " +
          std::to_string(count) + ": " + describe(envelope.where()) + "\n");
  }
  print(text_lines(envelope));
}

// Every envelope of an input held whole.
void show_all(WipedBuffer &text, bool json) {
  const InputEnvelopes found(text);
  // Checked first, so that nothing is shown of an input that is refused.
  std::vector<Envelope> envelopes;
  // pick throws for a binary envelope with bytes after its end. Collecting all of them before
  // printing means that a fault in the third of three keeps the first two from being shown as
  // well.
  for (size_t n = 1; n <= found.count(); ++n) {
    envelopes.push_back(found.pick(n));
  }
  for (size_t n = 1; n <= envelopes.size(); ++n) {
    show(envelopes[n - 1], n, envelopes.size(), found.located(), json);
  }
}

// Every envelope of an input too large to hold, a text or a mail: counted
// (and checked) in a first reading, shown in a second, so that memory stays
// bounded however many it holds.
void show_large(const SearchedInput &in, InputSearch::Shape shape,
                const Input &input, bool json) {
  LargeSearch search(in, shape, input);
  const size_t count = search.run([&](const LargeEnvelope &envelope) {
    // Only binary envelopes can be followed by bytes of their own input that their header does not
    // announce; an armored one ends with its block.
    if (!envelope.armored) {
      refuse_trailing_bytes(envelope.header, envelope.size,
                            describe(envelope.where));
    }
    return true;
  });
  if (count == 0) {
    search.fail_none();
  }
  size_t n = 0;
  search.run([&](const LargeEnvelope &envelope) {
    // Only the header is in memory, while the size also counts the message bytes present. That
    // works because the constructor copies just the header and show uses the header, size and
    // location; code that reads the message through data() would run past the header.
    const Envelope shown(reinterpret_cast<const uint8_t *>(&envelope.header),
                         CORVANE_HEADER_SIZE + envelope.present,
                         envelope.where);
    show(shown, ++n, count, search.located(count), json);
    // False at the last envelope, since nothing after it is left to show.
    return n < count;
  });
}

}  // namespace

int run_inspect(CommandArgs argv) {
  const Args args(argv, {{"help", 'h', false}, {"json", 0, false}});
  // Answered before the input is opened, so --help works whatever INPUT names.
  if (help_asked(args, kInspectHelp)) {
    return kExitOk;
  }
  const bool json = args.has("json");
  Input input(args.input());

  // A file that is one binary envelope is inspected from its header alone,
  // however long the message.
  corvane_envelope_header header;
  // When this returns false the read position has not moved, so the search below still sees the
  // input from its first byte.
  if (read_exact_binary_header(input, header)) {
    const Envelope envelope(
        reinterpret_cast<const uint8_t *>(&header),
        CORVANE_HEADER_SIZE + uint64_t{header.ciphertext_len}, Location{});
    print(json ? json_line(envelope, 1) : text_lines(envelope));
  } else {
    SearchedInput searched;
    read_for_search(input, searched);
    if (!searched.large()) {
      show_all(searched.held, json);
    } else {
      const InputSearch::Shape shape = large_shape(searched, input, header);
      if (shape == InputSearch::kBinary) {
        // Only extra bytes are refused. An input shorter than its header announces passes and is
        // shown as truncated.
        refuse_trailing_bytes(header, searched.size, describe(Location{}));
        const Envelope envelope(reinterpret_cast<const uint8_t *>(&header),
                                searched.size, Location{});
        print(json ? json_line(envelope, 1) : text_lines(envelope));
      } else {
        show_large(searched, shape, input, json);
      }
    }
  }
  // Flushing here brings out write errors while the exit code can still report them; ferror also
  // catches one from an earlier print.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    fail(kExitIo, "standard output could not be written");
  }
  return kExitOk;
}

}  // namespace corvane::cli
