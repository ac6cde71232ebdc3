// SPDX-License-Identifier: Apache-2.0
// What every command does alike with its command line: --help, no stray
// arguments, the -o FILE output.
#ifndef CORVANE_CLI_COMMAND_SUPPORT_H_
#define CORVANE_CLI_COMMAND_SUPPORT_H_

#include <string>

#include "args.h"
#include "frontends/output_file.h"

namespace corvane::cli {

// Prints `help` to standard output when --help was given; true then.
bool help_asked(const Args &args, const char *help);

// For the commands that take no INPUT: throws UsageError for any.
void refuse_arguments(const Args &args);

// The -o FILE path, "-" (standard output) when none was given; throws
// UsageError for an empty name.
std::string output_path(const Args &args);

// For outputs that are secrets of their own (a passphrase, a key pair),
// whose loss loses what they protect: refuses an existing -o FILE unless
// --force was given. A device, fifo or socket (also behind a link, as
// /dev/stdout on a terminal or pipe) is written to, not replaced, and
// passes; so does a directory, which the output refuses. Returns what the
// output is to do with a file that appears at the name meanwhile.
[[nodiscard]] Existing refuse_replacing(const Args &args,
                                        const std::string &path);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_COMMAND_SUPPORT_H_
