// SPDX-License-Identifier: Apache-2.0
// Passphrases: read from a file, a descriptor or the terminal (echo off),
// never from the command line, and wiped when they go out of scope.
#ifndef CORVANE_CLI_PASSPHRASE_H_
#define CORVANE_CLI_PASSPHRASE_H_

#include <cstddef>
#include <string>

#include "args.h"

namespace corvane::cli {

class Passphrase {
 public:
  // Longer lines are refused rather than cut; the library itself uses only
  // the first 256 bytes.
  static constexpr size_t kMaxLen = 1024;
  static constexpr size_t kCountedLen = 256;

  Passphrase() = default;
  Passphrase(const Passphrase &) = delete;
  Passphrase &operator=(const Passphrase &) = delete;
  ~Passphrase();

  // Null for an empty passphrase, which the library treats as none.
  const char *c_str() const { return len_ == 0 ? nullptr : text_; }
  size_t size() const { return len_; }
  bool same_as(const Passphrase &other) const;

  // Reads one line from `fd` without its line end (LF or CR LF) and no byte
  // beyond it; `source` names the descriptor in messages.
  void read_line(int fd, const std::string &source);

 private:
  char text_[kMaxLen + 1] = {};
  size_t len_ = 0;
};

enum class PassphraseSource { kPrompt, kFile, kFd, kNone };

struct PassphraseChoice {
  PassphraseSource source = PassphraseSource::kPrompt;
  std::string file;
  int fd = -1;
};

// Which source the command line chose; more than one is a usage error.
PassphraseChoice passphrase_choice(const Args &args);

// Reads the passphrase from the chosen file or descriptor.
void read_passphrase(const PassphraseChoice &choice, Passphrase &out);

// Asks on the controlling terminal with echo off. `missing_hint` ends the
// message when there is no terminal to ask on.
void prompt_passphrase(const char *prompt, const char *missing_hint,
                       Passphrase &out);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_PASSPHRASE_H_
