// SPDX-License-Identifier: Apache-2.0
// corvane open: an envelope in, the authenticated message out.
#include <sys/stat.h>

#include <cstdint>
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
#include "passphrase.h"

namespace corvane::cli {
namespace {

// The magic is spliced in from corvane.h.
// clang-format off
constexpr char kOpenHelp[] = R"(Usage: corvane open [OPTIONS] [INPUT|-]

Opens the envelope in INPUT (standard input for '-' or none) and writes the
message, exactly as sealed, to standard output or to -o FILE. INPUT is a
binary envelope (it starts with ")" CORVANE_MAGIC R"(") with nothing after it, any
text that holds an armored envelope, or a mail or mailbox (MIME parts
decoded; an envelope in a text part or as an attachment).

  -o FILE              write the message to FILE (mode 0600; replaced only
                       on success)
      --pick N         open the N-th envelope found in INPUT (default 1;
                       'corvane inspect' lists them)
      --passphrase-file FILE  the passphrase is the first line of FILE
      --passphrase-fd N       the passphrase is the first line read from
                              descriptor N
      --no-passphrase  open without asking for a passphrase
  -h, --help           show this help

Without a passphrase option the passphrase is asked for on the terminal
(echo off) when the header says the envelope was sealed with one. Nothing
is written before the message has been authenticated. Exit status: see
'corvane --help'.
)";
// clang-format on

// The passphrase, asked for only when the header says it would be used.
void get_open_passphrase(const corvane_envelope_header &header,
                         const PassphraseChoice &choice, Passphrase &out) {
  const bool asked =
      !expired(header) && (header.flags & CORVANE_FLAG_PASSPHRASE) != 0;
  ask_passphrase(choice, asked ? Prompt::kOnce : Prompt::kSkip,
                 "use --passphrase-file FILE or --passphrase-fd N", out);
}

// The words for a failed opening of the envelope with `header`, of which
// `present` message bytes were there.
[[noreturn]] void fail_opening(corvane_status status,
                               const corvane_envelope_header &header,
                               const Passphrase &passphrase, uint64_t present) {
  switch (status) {
    case CORVANE_ERR_CRYPTO: {
      std::string cause = "wrong passphrase, or the envelope was altered";
      const bool sealed_with = (header.flags & CORVANE_FLAG_PASSPHRASE) != 0;
      if (sealed_with != (passphrase.size() > 0)) {
        cause += sealed_with ? " (it was sealed with a passphrase)"
                             : " (it was sealed without a passphrase)";
      }
      fail_status(status, cause);
    }
    case CORVANE_ERR_EXPIRED:
      fail_status(status,
                  "the envelope expired at " + utc_time(header.expires_at));
    case CORVANE_ERR_INVALID:
      fail_status(status, "the envelope is truncated: its header announces " +
                              std::to_string(header.ciphertext_len) +
                              " message bytes, " + std::to_string(present) +
                              " are present");
    default:
      fail_status(status);
  }
}

// A binary envelope file opened to a file: through corvane_open_file, which
// streams it and publishes the message only once it is authenticated.
// False, with nothing done, for any other input or output (a pipe, armored
// text, an envelope shorter or longer than its header says, standard
// output), which the in-memory path opens and judges.
bool open_file_to_file(Input &input, Output &output,
                       const PassphraseChoice &choice, Passphrase &passphrase) {
  corvane_envelope_header header;
  if (!input.is_sized_file() || !output.is_plain_file() ||
      !read_exact_binary_header(input, header)) {
    return false;
  }
  get_open_passphrase(header, choice, passphrase);
  const corvane_status status =
      output.write_by_library([&](const char *output_path) {
        // The message file is private, whichever library version made it.
        const mode_t mask = umask(077);
        const corvane_status opened = corvane_open_file(
            input.path().c_str(), passphrase.c_str(), output_path, nullptr);
        umask(mask);
        return opened;
      });
  if (status != CORVANE_OK) {
    fail_opening(status, header, passphrase,
                 input.size() - CORVANE_HEADER_SIZE);
  }
  return true;
}

}  // namespace

int run_open(CommandArgs argv) {
  const Args args(argv, {{"help", 'h', false},
                         {"output", 'o', true},
                         {"passphrase-file", 0, true},
                         {"passphrase-fd", 0, true},
                         {"no-passphrase", 0, false},
                         {"pick", 0, true}});
  if (help_asked(args, kOpenHelp)) {
    return kExitOk;
  }
  const size_t pick = pick_option(args);
  const PassphraseChoice choice = passphrase_choice(args);
  const std::string input_path = args.input();
  Passphrase passphrase;
  read_given_passphrase(choice, input_path, "the envelope", Prompt::kOnce,
                        passphrase);
  Input input(input_path);
  Output output(output_path(args), Content::kText, true);
  output.check(input, "");
  // A passphrase file replaced by the output would be lost.
  output.check_not(choice.file, "the passphrase file");
  // A binary envelope file holds one envelope: any other --pick is refused
  // on the in-memory path.
  if (pick == 1 && open_file_to_file(input, output, choice, passphrase)) {
    return kExitOk;
  }

  WipedBuffer text;
  read_input(input, text);
  const InputEnvelopes found(text);
  const Envelope envelope = found.pick(pick);
  const corvane_envelope_header &header = envelope.header();
  get_open_passphrase(header, choice, passphrase);

  LibraryBuffer message(true);
  const corvane_status status = corvane_open_envelope(
      envelope.data(), envelope.size(), passphrase.c_str(), nullptr,
      message.out_bytes(), message.out_len());
  if (status != CORVANE_OK) {
    fail_opening(status, header, passphrase, envelope.message_bytes_present());
  }
  // Authenticated: only now does any byte of the message leave the process.
  output.write(message.data(), message.size());
  output.commit();
  return kExitOk;
}

}  // namespace corvane::cli
