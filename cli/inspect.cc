// SPDX-License-Identifier: Apache-2.0
// corvane inspect: an envelope's header shown without opening it.
#include <cstdio>
#include <string>

#include "args.h"
#include "buffers.h"
#include "command_support.h"
#include "commands.h"
#include "corvane.h"
#include "display.h"
#include "envelope_input.h"
#include "failure.h"
#include "files.h"

namespace corvane::cli {
namespace {

constexpr char kInspectHelp[] = R"(Usage: corvane inspect [INPUT|-]

Shows the header of the envelope in INPUT (standard input for '-' or none;
binary, or text holding an armored envelope) without opening it: sender,
recipient, subject, when it was sealed and when it expires (UTC), whether
it has expired, its flags and the size of the message. The fields are not
authenticated until the envelope is opened.

  -h, --help  show this help

Exit status: see 'corvane --help'.
)";

}  // namespace

int run_inspect(CommandArgs argv) {
  const Args args(argv, {{"help", 'h', false}});
  if (help_asked(args, kInspectHelp)) {
    return kExitOk;
  }
  Input input(args.input());
  WipedBuffer text;
  read_input(input, text);
  const Envelope envelope(text);
  const corvane_envelope_header &h = envelope.header();
  std::string message = std::to_string(h.ciphertext_len) + " bytes";
  if (envelope.message_bytes_present() < h.ciphertext_len) {
    message +=
        " (truncated: " + std::to_string(envelope.message_bytes_present()) +
        " present)";
  }
  std::printf(
      "sender:    %s\nrecipient: %s\nsubject:   %s\ncreated:   %s\n"
      "expires:   %s\nexpired:   %s\nflags:     %s\nmessage:   %s\n",
      printable(field_text(h.sender, sizeof h.sender)).c_str(),
      printable(field_text(h.recipient, sizeof h.recipient)).c_str(),
      printable(field_text(h.subject, sizeof h.subject)).c_str(),
      utc_time(h.created_at).c_str(),
      h.expires_at == 0 ? "never" : utc_time(h.expires_at).c_str(),
      expired(h) ? "yes" : "no", flag_words(h.flags).c_str(), message.c_str());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    fail(kExitIo, "standard output could not be written");
  }
  return kExitOk;
}

}  // namespace corvane::cli
