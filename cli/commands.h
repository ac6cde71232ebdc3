// SPDX-License-Identifier: Apache-2.0
// The tool's subcommands. Each takes the arguments after its name, prints
// its --help text when asked, and returns the exit code or throws a
// Failure or UsageError.
#ifndef CORVANE_CLI_COMMANDS_H_
#define CORVANE_CLI_COMMANDS_H_

#include <span>

namespace corvane::cli {

using CommandArgs = std::span<char *const>;

struct Command {
  const char *name;
  const char *verb;  // completes "corvane: cannot VERB: CAUSE"
  const char *summary;
  int (*run)(CommandArgs args);
};

// All subcommands, in the order --help lists them.
std::span<const Command> commands();

// The commands, each in the file of its name (armor and dearmor in
// convert.cc, passphrase in passphrase_command.cc beside the shared
// passphrase.cc).
int run_seal(CommandArgs args);
int run_open(CommandArgs args);
int run_armor(CommandArgs args);
int run_dearmor(CommandArgs args);
int run_inspect(CommandArgs args);
int run_passphrase(CommandArgs args);
int run_keygen(CommandArgs args);
int run_bench(CommandArgs args);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_COMMANDS_H_
