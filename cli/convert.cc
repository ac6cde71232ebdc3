// SPDX-License-Identifier: Apache-2.0
// corvane armor and dearmor: a binary envelope to armored text and back.
#include <string>

#include "args.h"
#include "buffers.h"
#include "command_support.h"
#include "commands.h"
#include "corvane.h"
#include "envelope_input.h"
#include "failure.h"
#include "files.h"

namespace corvane::cli {
namespace {

constexpr char kArmorHelp[] = R"(Usage: corvane armor [-o FILE] [INPUT|-]

Wraps the binary envelope in INPUT (standard input for '-' or none) as
armored text for mail, written to standard output or to -o FILE. The
readable Sender, Recipient and Subject lines are copies of the header and
are not authenticated; the header inside the encoded body is.

  -o FILE     write the text to FILE (replaced only on success)
  -h, --help  show this help

Exit status: see 'corvane --help'.
)";

// armor and dearmor: one input in, its conversion out.
template <typename Convert>
int run_conversion(CommandArgs argv, const char *help, Content content,
                   const char *terminal_hint, Convert convert) {
  const Args args(argv, {{"help", 'h', false}, {"output", 'o', true}});
  if (help_asked(args, help)) {
    return kExitOk;
  }
  Input input(args.input());
  Output output(output_path(args), content, OutputMode::kShared);
  output.check(input, terminal_hint);
  WipedBuffer in;
  read_input(input, in);
  LibraryBuffer out(Wipe::kNo);
  convert(in, out);
  output.write(out.data(), out.size());
  output.commit();
  return kExitOk;
}

constexpr char kDearmorHelp[] =
    R"(Usage: corvane dearmor [-o FILE] [--pick N] [INPUT|-]

Finds the first armored envelope in the text of INPUT (standard input for
'-' or none) and writes the binary envelope to standard output or to
-o FILE. In a mail or mailbox every MIME part is searched, and an envelope
sent as a binary attachment is written as it is. A binary envelope is not
written to a terminal.

  -o FILE     write the envelope to FILE (replaced only on success)
      --pick N  write the N-th envelope found (default 1; 'corvane inspect'
              lists them)
  -h, --help  show this help

Exit status: see 'corvane --help'.
)";

}  // namespace

int run_armor(CommandArgs argv) {
  return run_conversion(
      argv, kArmorHelp, Content::kText, "",
      [](WipedBuffer &envelope, LibraryBuffer &text) {
        // Any header-sized bytes could be wrapped; only an envelope is
        // worth it.
        if (!starts_with_magic(envelope.data(), envelope.size())) {
          fail_status(CORVANE_ERR_INVALID,
                      "the input is not a binary envelope (it does not start "
                      "with " CORVANE_MAGIC ")");
        }
        if (envelope.size() >= CORVANE_HEADER_SIZE) {
          const Envelope checked(envelope.data(), envelope.size(), Location{});
          refuse_trailing_bytes(checked.header(), envelope.size(),
                                describe(checked.where()));
        }
        const corvane_status status =
            corvane_armor(envelope.data(), envelope.size(), text.out_text());
        if (status == CORVANE_ERR_INVALID) {
          fail_status(status, too_short_cause(envelope.size()));
        }
        if (status != CORVANE_OK) {
          fail_status(status);
        }
        text.measure_text();
      });
}

int run_dearmor(CommandArgs argv) {
  const Args args(
      argv, {{"help", 'h', false}, {"output", 'o', true}, {"pick", 0, true}});
  if (help_asked(args, kDearmorHelp)) {
    return kExitOk;
  }
  const size_t pick = pick_option(args);
  Input input(args.input());
  Output output(output_path(args), Content::kBinary, OutputMode::kShared);
  output.check(input, "use -o FILE");
  WipedBuffer text;
  read_input(input, text);
  dearmor_input(text, pick, output);
  output.commit();
  return kExitOk;
}

}  // namespace corvane::cli
