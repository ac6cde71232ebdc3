// SPDX-License-Identifier: Apache-2.0
// corvane seal: a message in, an envelope (binary or armored) out.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"
#include "armor/terminal_text.h"
#include "buffers.h"
#include "command_support.h"
#include "commands.h"
#include "corvane.h"
#include "display.h"
#include "failure.h"
#include "files.h"
#include "passphrase.h"
#include "progress.h"
#include "sizes.h"
#include "strength.h"

namespace corvane::cli {
namespace {

// Turns the command line into one sealed envelope. The options are parsed into a request, which is
// checked before any passphrase is read, and the message is then streamed from the input through
// the engine into the output. The order of calls matters: a passphrase from a file or descriptor
// is read before the input and output are opened, the terminal is asked only after the output has
// been checked, and the commit comes last. A failure on the way ends the command, so a later step
// can rely on the earlier ones having succeeded.
constexpr char kSealHelp[] =
    R"(Usage: corvane seal --from SENDER --to RECIPIENT [OPTIONS] [INPUT|-]

Seals the message in INPUT (standard input for '-' or none) into an
envelope, written to standard output or to -o FILE.

  -o FILE              write the envelope to FILE (replaced only on success)
  -a, --armor          write armored text instead of the binary envelope
      --explain        with -a: put a short note before the armored text on
                       what it is and how to open it
      --from SENDER    sender, 1 to 127 bytes (required)
      --to RECIPIENT   recipient, 1 to 127 bytes (required)
      --subject TEXT   subject, at most 255 bytes (default: empty)
      --expires HOURS  refuse opening after HOURS hours (default 0: never)
      --user-flag      set the user flag in the header
      --passphrase-file FILE  the passphrase is the first line of FILE
      --passphrase-fd N       the passphrase is the first line read from
                              descriptor N
      --no-passphrase  seal without a passphrase: anyone holding the
                       envelope can open it
      --allow-weak     seal with a passphrase that is easy to guess, with a
                       warning, instead of refusing it
  -h, --help           show this help

Without a passphrase option the passphrase is asked for twice on the
terminal, with echo off (one too weak is refused at its first entry). An
envelope hashes its passphrase once, so a guess costs an attacker one
SHA-256: a passphrase rated below 80 bits (zxcvbn's estimate) is refused,
one below 100 bits is warned about; 'corvane passphrase' prints one of 133
random bits. Sender, recipient and subject are stored readable (not
encrypted) and may not hold control characters such as line breaks. A
binary envelope is not written to a terminal. Exit status: see 'corvane
--help'.
)";

// What --explain puts before the armored text: the page (web/corvane.js,
// EXPLANATION) writes the same words.
constexpr char kExplanation[] =
    R"(This is a message sealed with Corvane. Whoever sent it gives you its
passphrase (if it has one) separately, never with this text. To open it,
save all of this text to a file and run 'corvane open FILE', or open the
Corvane page (corvane.html) in a browser and paste the text there.

)";

// The help text above spells the limits out.
static_assert(CORVANE_SENDER_MAX_LEN == 127 &&
              CORVANE_RECIPIENT_MAX_LEN == 127 &&
              CORVANE_SUBJECT_MAX_LEN == 255);

void check_field(const std::string &text, const char *option, size_t max_len) {
  if (text.size() > max_len) {
    usage_error(std::string(option) + " is longer than " +
                std::to_string(max_len) + " bytes");
  }
  // The texts are stored to be read by people: a terminal-unsafe character
  // would show altered in the armor's readable lines and escaped by
  // inspect, so the recipient would not see what was typed.
  if (find_terminal_unsafe(text) != std::string_view::npos) {
    usage_error(std::string(option) +
                " holds a control, bidirectional or invisible character (a "
                "line break, say)");
  }
}

// What the command line asks for.
struct SealRequest {
  std::string from;
  std::string to;
  std::string subject;
  uint32_t expiry_hours = 0;
  int32_t user_flag = 0;
  bool armor = false;
  bool explain = false;
  bool allow_weak = false;
  std::string input_path;
  std::string output_path;
};

SealRequest parse_seal(const Args &args) {
  const std::string *from = args.value("from");
  const std::string *to = args.value("to");
  if (from == nullptr || to == nullptr) {
    usage_error(from == nullptr ? "--from SENDER is required"
                                : "--to RECIPIENT is required");
  }
  if (from->empty() || to->empty()) {
    usage_error(from->empty() ? "--from SENDER is empty; name the sender"
                              : "--to RECIPIENT is empty; name the recipient");
  }
  SealRequest request;
  request.from = *from;
  request.to = *to;
  request.subject = args.has("subject") ? *args.value("subject") : "";
  check_field(request.from, "--from", CORVANE_SENDER_MAX_LEN);
  check_field(request.to, "--to", CORVANE_RECIPIENT_MAX_LEN);
  check_field(request.subject, "--subject", CORVANE_SUBJECT_MAX_LEN);
  if (const std::string *hours = args.value("expires")) {
    request.expiry_hours =
        static_cast<uint32_t>(parse_number(*hours, "--expires", 0, UINT32_MAX));
  }
  request.user_flag = args.has("user-flag") ? 1 : 0;
  request.armor = args.has("armor");
  request.explain = args.has("explain");
  if (request.explain && !request.armor) {
    usage_error("--explain puts its note before armored text: give -a too");
  }
  request.allow_weak = args.has("allow-weak");
  request.input_path = args.input();
  request.output_path = output_path(args);
  return request;
}

// The note, then the armored text from `text`, into the output.
void write_explained(Spool &text, OutputFile &written, Output &output) {
  struct stat st;
  if (written.publish() != CORVANE_OK || fstat(text.fd(), &st) != 0) {
    fail_spool(text);
  }
  output.write(kExplanation, sizeof kExplanation - 1);
  std::vector<uint8_t> piece(1 << 16);
  for (uint64_t at = 0; at < static_cast<uint64_t>(st.st_size);) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(
        piece.size(), static_cast<uint64_t>(st.st_size) - at));
    if (text.read_at(at, piece.data(), n) != CORVANE_OK) {
      fail_spool(text);
    }
    output.write(piece.data(), n);
    at += n;
  }
}

// Seals the input into the output: the engine streams a file's ciphertext
// into the output's temporary file and writes the header last. With
// --explain the armored text goes to a spool of its own first, since the
// engine writes an armored text from its first byte on, and follows the
// note from there.
void seal(const SealRequest &request, const Passphrase &passphrase,
          Input &input, Output &output) {
  // A refused request, not a failed one: exit 3 would read as a wrong
  // passphrase.
  const std::string too_large = "the message is larger than " +
                                byte_count(CORVANE_MAX_MESSAGE_LEN) +
                                ", the most an envelope holds";
  if (input.size() > CORVANE_MAX_MESSAGE_LEN) {
    fail(kExitUsage, too_large);
  }
  ByteSource source = ByteSource::of_descriptor(input.fd());
  const Progress progress(input, output);
  // Ciphertext that must wait for its header (armored text, an output
  // written through) waits in a spool, not in memory.
  Spool spool;
  Spool text;
  OutputFile written(OutputMode::kPrivate);
  if (request.explain && text.open() != CORVANE_OK) {
    fail_spool(text);
  }
  const corvane_status status = seal_to_output(
      {request.from.c_str(), request.to.c_str(), request.subject.c_str(),
       passphrase.c_str(), request.expiry_hours, request.user_flag},
      source, kLengthUnknown,
      request.armor ? Encoding::kArmored : Encoding::kBinary,
      request.explain ? written : output.file(),
      request.explain ? OutputTarget{nullptr, text.fd()} : output.target(),
      &spool);
  if (status == CORVANE_ERR_IO && request.explain &&
      written.failed_step() != OutputStep::kNone) {
    fail_spool(text);
  }
  if (status == CORVANE_ERR_IO) {
    fail_engine_io(spool, output, input, source.error());
  }
  if (status == CORVANE_ERR_CRYPTO &&
      source.consumed() > CORVANE_MAX_MESSAGE_LEN) {
    fail(kExitUsage, too_large);
  }
  if (status != CORVANE_OK) {
    fail_status(status);
  }
  if (request.explain) {
    write_explained(text, written, output);
  }
}

}  // namespace

int run_seal(CommandArgs argv) {
  const Args args(argv, {{"help", 'h', false},
                         {"output", 'o', true},
                         {"armor", 'a', false},
                         {"explain", 0, false},
                         {"from", 0, true},
                         {"to", 0, true},
                         {"subject", 0, true},
                         {"expires", 0, true},
                         {"user-flag", 0, false},
                         {"passphrase-file", 0, true},
                         {"passphrase-fd", 0, true},
                         {"no-passphrase", 0, false},
                         {"allow-weak", 0, false}});
  if (help_asked(args, kSealHelp)) {
    return kExitOk;
  }
  const SealRequest request = parse_seal(args);
  PassphraseReader passphrase(args);
  // A passphrase sealing refuses is refused when it is first typed.
  const PassphraseReader::Judge judge = [&](const Passphrase &first) {
    (void)check_sealing_passphrase(passphrase.choice(), first,
                                   request.allow_weak);
  };
  passphrase.read_given(request.input_path, "the message", Prompt::kNew, judge);

  Input input(request.input_path);
  Output output(request.output_path,
                request.armor ? Content::kText : Content::kBinary,
                OutputMode::kShared);
  output.check(input, "use -a for armored text, or -o FILE");
  // A passphrase file replaced by the output would be lost.
  output.check_not(passphrase.choice().file, "the passphrase file");

  passphrase.ask(
      Prompt::kNew,
      "use --passphrase-file FILE, --passphrase-fd N or --no-passphrase",
      judge);
  const SealingWarnings warnings = check_sealing_passphrase(
      passphrase.choice(), passphrase.passphrase(), request.allow_weak);
  seal(request, passphrase.passphrase(), input, output);
  warnings.print();
  output.commit();
  return kExitOk;
}

}  // namespace corvane::cli
