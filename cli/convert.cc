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
  Output output(output_path(args), content, false);
  output.check(input, terminal_hint);
  WipedBuffer in;
  read_input(input, in);
  LibraryBuffer out(false);
  convert(in, out);
  output.write(out.data(), out.size());
  output.commit();
  return kExitOk;
}

constexpr char kDearmorHelp[] = R"(Usage: corvane dearmor [-o FILE] [INPUT|-]

Finds the first armored envelope in the text of INPUT (standard input for
'-' or none) and writes the binary envelope to standard output or to
-o FILE. A binary envelope is not written to a terminal.

  -o FILE     write the envelope to FILE (replaced only on success)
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
        const corvane_status status =
            corvane_armor(envelope.data(), envelope.size(), text.out_text());
        if (status == CORVANE_ERR_INVALID) {
          fail_status(status, too_short_cause(envelope.size()));
        }
        if (status != CORVANE_OK) {
          fail_status(status, default_words(status));
        }
        text.measure_text();
      });
}

int run_dearmor(CommandArgs argv) {
  return run_conversion(
      argv, kDearmorHelp, Content::kBinary, "use -o FILE",
      [](WipedBuffer &text, LibraryBuffer &envelope) {
        const corvane_status status = dearmor_text(text, envelope);
        if (status == CORVANE_ERR_INVALID) {
          fail_status(status, "the input holds no readable armored envelope");
        }
        if (status != CORVANE_OK) {
          fail_status(status, default_words(status));
        }
      });
}

}  // namespace corvane::cli
