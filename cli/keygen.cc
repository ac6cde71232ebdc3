// SPDX-License-Identifier: Apache-2.0
// corvane keygen: a key pair written as two lines of hexadecimal.
#include <cstdio>
#include <cstring>

#include "args.h"
#include "buffers.h"
#include "command_support.h"
#include "commands.h"
#include "corvane.h"
#include "failure.h"
#include "files.h"

namespace corvane::cli {
namespace {

// Runs the keygen command in one pass: the options are checked, the output is set up, the library
// makes the pair, and both keys are turned into one text that is written and committed. The secret
// key and the text that repeats it are held in WipedBuffer objects, the public key in a plain
// array. commit() must come after the whole text is written, and the closing note follows it.
constexpr char kKeygenHelp[] = R"(Usage: corvane keygen [-o FILE [--force]]

Makes a key pair and writes it as two lines of lower-case hexadecimal:

  public-key: <384 hex digits, the 192-byte public key>
  secret-key: <128 hex digits, the 64-byte secret key>

No operation of this version uses the key pair: sealing and opening take
a passphrase or none. Each run says so on standard error.

  -o FILE     write the pair to FILE, created with mode 0600; an existing
              FILE is refused
  --force     replace an existing FILE (only on success)
  -h, --help  show this help

Exit status: see 'corvane --help'.
)";

}  // namespace

int run_keygen(CommandArgs argv) {
  const Args args(
      argv, {{"help", 'h', false}, {"output", 'o', true}, {"force", 0, false}});
  if (help_asked(args, kKeygenHelp)) {
    return kExitOk;
  }
  refuse_arguments(args);
  const std::string path = output_path(args);
  const Existing existing = refuse_replacing(args, path);
  Output output(path, Content::kText, OutputMode::kPrivate, existing);
  uint8_t public_key[CORVANE_PUBLIC_KEY_SIZE];
  WipedBuffer secret_key;
  // The library writes through the raw pointer, which needs this room beforehand and leaves the
  // buffer's own size unchanged; hence the constant given as the length further down.
  secret_key.reserve(CORVANE_SECRET_KEY_SIZE);
  const corvane_status status = corvane_keygen(public_key, secret_key.data());
  if (status != CORVANE_OK) {
    fail_status(status);
  }
  WipedBuffer text;
  auto hex_line = [&text](const char *label, const uint8_t *bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    text.append(label, std::strlen(label));
    for (size_t i = 0; i < n; ++i) {
      // The high half comes first: 0x3a gives 3, then a.
      const char pair[2] = {kDigits[bytes[i] >> 4], kDigits[bytes[i] & 15]};
      text.append(pair, 2);
    }
    text.append("\n", 1);
  };
  hex_line("public-key: ", public_key, CORVANE_PUBLIC_KEY_SIZE);
  hex_line("secret-key: ", secret_key.data(), CORVANE_SECRET_KEY_SIZE);
  output.write(text.data(), text.size());
  output.commit();
  // Kept out of the pair's text, so whoever reads the output gets just the two lines.
  std::fputs(
      "corvane: note: no operation of this version uses this key pair; "
      "sealing and opening take a passphrase or none\n",
      stderr);
  return kExitOk;
}

}  // namespace corvane::cli
