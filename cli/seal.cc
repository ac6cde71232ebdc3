// SPDX-License-Identifier: Apache-2.0
// corvane seal: a message in, an envelope (binary or armored) out.
#include <string>
#include <string_view>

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
#include "strength.h"

namespace corvane::cli {
namespace {

constexpr char kSealHelp[] =
    R"(Usage: corvane seal --from SENDER --to RECIPIENT [OPTIONS] [INPUT|-]

Seals the message in INPUT (standard input for '-' or none) into an
envelope, written to standard output or to -o FILE.

  -o FILE              write the envelope to FILE (replaced only on success)
  -a, --armor          write armored text instead of the binary envelope
      --from SENDER    sender, at most 127 bytes (required)
      --to RECIPIENT   recipient, at most 127 bytes (required)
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
terminal, with echo off. An envelope hashes its passphrase once, so a guess
costs an attacker one SHA-256: a passphrase rated below 80 bits (zxcvbn's
estimate) is refused, one below 100 bits is warned about; 'corvane
passphrase' prints one of 133 random bits. Sender, recipient and subject
are stored readable (not encrypted) and may not hold control characters
such as line breaks. A binary envelope is not written to a terminal. Exit
status: see 'corvane --help'.
)";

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
                " holds a control or bidirectional character (a line "
                "break, say)");
  }
}

}  // namespace

int run_seal(CommandArgs argv) {
  const Args args(argv, {{"help", 'h', false},
                         {"output", 'o', true},
                         {"armor", 'a', false},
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
  const std::string *from = args.value("from");
  const std::string *to = args.value("to");
  if (from == nullptr || to == nullptr) {
    usage_error(from == nullptr ? "--from SENDER is required"
                                : "--to RECIPIENT is required");
  }
  const std::string subject = args.has("subject") ? *args.value("subject") : "";
  check_field(*from, "--from", CORVANE_SENDER_MAX_LEN);
  check_field(*to, "--to", CORVANE_RECIPIENT_MAX_LEN);
  check_field(subject, "--subject", CORVANE_SUBJECT_MAX_LEN);
  uint32_t expiry_hours = 0;
  if (const std::string *hours = args.value("expires")) {
    expiry_hours =
        static_cast<uint32_t>(parse_number(*hours, "--expires", 0, UINT32_MAX));
  }
  const bool armor = args.has("armor");
  const PassphraseChoice choice = passphrase_choice(args);
  const std::string input_path = args.input();
  Passphrase passphrase;
  read_given_passphrase(choice, input_path, "the message", Prompt::kNew,
                        passphrase);

  Input input(input_path);
  Output output(output_path(args), armor ? Content::kText : Content::kBinary,
                false);
  output.check(input, "use -a for armored text, or -o FILE");
  // A passphrase file replaced by the output would be lost.
  output.check_not(choice.file, "the passphrase file");

  ask_passphrase(
      choice, Prompt::kNew,
      "use --passphrase-file FILE, --passphrase-fd N or --no-passphrase",
      passphrase);
  const SealingWarnings warnings =
      check_sealing_passphrase(choice, passphrase, args.has("allow-weak"));
  const std::string too_large = "the message is larger than " +
                                std::to_string(CORVANE_MAX_MESSAGE_LEN) +
                                " bytes, the most an envelope holds";
  const int user_flag = args.has("user-flag") ? 1 : 0;
  if (!armor && input.is_sized_file() && output.is_plain_file()) {
    // A file sealed to a file streams through the library, in constant
    // memory.
    if (input.size() > CORVANE_MAX_MESSAGE_LEN) {
      fail(kExitCrypto, too_large);
    }
    const corvane_status status =
        output.write_by_library([&](const char *output_path) {
          return corvane_seal_file(from->c_str(), to->c_str(), subject.c_str(),
                                   input.path().c_str(), passphrase.c_str(),
                                   expiry_hours, user_flag, output_path);
        });
    if (status != CORVANE_OK) {
      fail_status(status);
    }
    warnings.print();
    return kExitOk;
  }
  WipedBuffer message;
  input.read_all(message, CORVANE_MAX_MESSAGE_LEN, kExitCrypto, too_large);
  message.terminate();  // a valid pointer even for an empty message

  LibraryBuffer envelope(false);
  corvane_status status = corvane_seal_envelope(
      from->c_str(), to->c_str(), subject.c_str(), message.data(),
      message.size(), passphrase.c_str(), expiry_hours, user_flag,
      envelope.out_bytes(), envelope.out_len());
  if (status != CORVANE_OK) {
    fail_status(status);
  }
  LibraryBuffer text(false);
  if (armor) {
    status = corvane_armor(envelope.data(), envelope.size(), text.out_text());
    if (status != CORVANE_OK) {
      fail_status(status);
    }
    text.measure_text();
  }
  warnings.print();
  if (armor) {
    output.write(text.data(), text.size());
  } else {
    output.write(envelope.data(), envelope.size());
  }
  output.commit();
  return kExitOk;
}

}  // namespace corvane::cli
