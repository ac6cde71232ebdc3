// SPDX-License-Identifier: Apache-2.0
// Passphrases: read from a file, a descriptor or the terminal (echo off),
// never from the command line, and wiped when they go out of scope.
#ifndef CORVANE_CLI_PASSPHRASE_H_
#define CORVANE_CLI_PASSPHRASE_H_

#include <cstddef>
#include <functional>
#include <string>

#include "args.h"
#include "corvane.h"

namespace corvane::cli {

class Passphrase {
 public:
  // Longer lines are refused rather than cut; the library itself uses only
  // the first CORVANE_PASSPHRASE_COUNTED_LEN bytes.
  static constexpr size_t kMaxLen = 1024;
  static constexpr size_t kCountedLen = CORVANE_PASSPHRASE_COUNTED_LEN;

  Passphrase() = default;
  Passphrase(const Passphrase &) = delete;
  Passphrase &operator=(const Passphrase &) = delete;
  ~Passphrase();

  // Null for an empty passphrase, which the library treats as none.
  [[nodiscard]] const char *c_str() const {
    return len_ == 0 ? nullptr : text_;
  }
  [[nodiscard]] size_t size() const { return len_; }
  [[nodiscard]] bool same_as(const Passphrase &other) const;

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

// How a passphrase is asked for on a terminal.
enum class Prompt {
  kSkip,  // not at all: the passphrase stays empty
  kOnce,  // once
  kNew,   // for sealing: a line on what makes a passphrase strong, then
          // twice, and the two answers must match
};

// Where a command's passphrase comes from, and the passphrase once read:
// one object for the whole command.
class PassphraseReader {
 public:
  // The source the command line chose; more than one is a usage error.
  explicit PassphraseReader(const Args &args)
      : choice_(passphrase_choice(args)) {}

  // What a new passphrase must pass before it is asked for again: `judge`
  // fails (throws) for one it refuses.
  using Judge = std::function<void(const Passphrase &)>;

  // Step one, before the command opens any file of its own: reads the
  // passphrase from --passphrase-file or --passphrase-fd (nothing for the
  // other sources), so that descriptor N is one the caller gave and never one
  // the tool opened. Refuses a descriptor that is not open, and a descriptor
  // or file that is the input itself (`input_path`, "-" for standard input;
  // `what` names it in messages: "the message", "the envelope"). A terminal
  // is asked as `prompt` says (kSkip as kOnce), with echo off or not at all,
  // `judge` ruling on a new passphrase's first entry as for ask().
  void read_given(const std::string &input_path, const char *what,
                  Prompt prompt, const Judge &judge = {});

  // Step two: when no passphrase option was given, asks on the controlling
  // terminal as `prompt` says, with echo off or not at all; `missing_hint`
  // ends the message when there is no terminal to ask on. For kNew, `judge`
  // (if any) rules on the first entry, so that a refused passphrase is
  // never typed twice.
  void ask(Prompt prompt, const char *missing_hint, const Judge &judge = {});

  [[nodiscard]] const PassphraseChoice &choice() const { return choice_; }
  [[nodiscard]] const Passphrase &passphrase() const { return passphrase_; }

 private:
  PassphraseChoice choice_;
  Passphrase passphrase_;
};

}  // namespace corvane::cli

#endif  // CORVANE_CLI_PASSPHRASE_H_
