// SPDX-License-Identifier: Apache-2.0
// corvane: seal messages into encrypted envelopes from the shell, through
// the same functions a C program calls.
#include <openssl/crypto.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "commands.h"
#include "corvane.h"
#include "failure.h"
#include "interrupt.h"
#include "progress.h"

namespace {

using corvane::cli::Command;

// Prints `text` in lines of at most 76 characters, each but the first
// indented by `indent` spaces.
void print_wrapped(const std::string &text, size_t indent) {
  size_t column = indent;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    const size_t word = end - start;
    if (column > indent && column + 1 + word > 76) {
      std::printf("\n%*s", static_cast<int>(indent), "");
      column = indent;
    } else if (column > indent) {
      std::fputc(' ', stdout);
      ++column;
    }
    std::fwrite(text.data() + start, 1, word, stdout);
    column += word;
    start = end + 1;
  }
  std::fputc('\n', stdout);
}

void print_help() {
  std::printf(
      "Usage: corvane COMMAND [OPTIONS] [INPUT|-]\n"
      "       corvane -q | --quiet COMMAND [OPTIONS] [INPUT|-]\n"
      "       corvane --help | --version\n\n"
      "Seals messages into encrypted envelopes and opens them again.\n\n"
      "Commands:\n");
  for (const Command &c : corvane::cli::commands()) {
    std::printf("  %-10s %s\n", c.name, c.summary);
  }
  std::printf(
      "\nRun 'corvane COMMAND --help' for a command's options. INPUT '-' or "
      "no\n"
      "INPUT reads standard input; without -o FILE the result goes to "
      "standard\n"
      "output. Passphrases are never taken from the command line. A seal or\n"
      "open that takes more than a second shows its progress on standard\n"
      "error while that is a terminal; --quiet before the command shows "
      "none.\n\n"
      "Exit status:\n");
  for (const corvane::cli::ExitStatus &s : corvane::cli::exit_statuses()) {
    std::printf("  %d  ", s.code);
    print_wrapped(s.meaning, 5);
  }
}

// The version text is fixed by the format; the line after it says what the
// tool really runs: the algorithms of the engine built into it and the
// OpenSSL in this process.
void print_version() {
  std::printf("corvane %s\n", corvane_version());
  std::printf(
      "AES-256-GCM, SHA-256 key derivation (no ML-KEM, nothing "
      "FIPS-validated), %s\n",
      OpenSSL_version(OPENSSL_VERSION));
}

int run(int argc, char **argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--quiet") == 0 ||
                    std::strcmp(argv[1], "-q") == 0)) {
    corvane::cli::set_quiet();
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fputs("corvane: no command given (see 'corvane --help')\n", stderr);
    return corvane::cli::kExitUsage;
  }
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    print_help();
    return corvane::cli::kExitOk;
  }
  if (first == "--version") {
    print_version();
    return corvane::cli::kExitOk;
  }
  for (const Command &c : corvane::cli::commands()) {
    if (first != c.name) {
      continue;
    }
    try {
      return c.run(corvane::cli::CommandArgs(argv + 2, argc - 2));
    } catch (const corvane::cli::UsageError &e) {
      std::fprintf(stderr, "corvane: %s: %s (see 'corvane %s --help')\n",
                   c.name, e.text.c_str(), c.name);
      return corvane::cli::kExitUsage;
    } catch (const corvane::cli::Failure &e) {
      std::fprintf(stderr, "corvane: cannot %s: %s\n", c.verb, e.cause.c_str());
      return e.exit_code;
    } catch (const std::bad_alloc &) {
      std::fprintf(stderr, "corvane: cannot %s: out of memory\n", c.verb);
      return corvane::cli::kExitNomem;
    }
  }
  std::fprintf(stderr, "corvane: unknown command '%s' (see 'corvane --help')\n",
               first.c_str());
  return corvane::cli::kExitUsage;
}

// Passphrases and messages live in this process's memory: no core file may
// hold them. Not dumpable also keeps other processes of the same user from
// attaching to it or reading its memory through /proc.
void keep_memory_private() {
  const struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace

int main(int argc, char **argv) {
  keep_memory_private();
  corvane::cli::install_interrupt_handlers();
  const int code = run(argc, argv);
  if (std::fflush(stdout) != 0 && code == corvane::cli::kExitOk) {
    std::fputs("corvane: cannot write standard output\n", stderr);
    return corvane::cli::kExitIo;
  }
  return code;
}
