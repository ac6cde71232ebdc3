// SPDX-License-Identifier: Apache-2.0
// How a command fails: one line of words for standard error and an exit
// code, thrown up to main, which prints it. Destructors on the way wipe
// passphrases and remove unfinished output files.
#ifndef CORVANE_CLI_FAILURE_H_
#define CORVANE_CLI_FAILURE_H_

#include <span>
#include <string>

#include "corvane.h"

namespace corvane::cli {

// Exit codes: 0 success, 1 usage, then one per library status.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitIo = 2;
constexpr int kExitCrypto = 3;
constexpr int kExitKeygen = 4;
constexpr int kExitExpired = 5;
constexpr int kExitNomem = 6;
constexpr int kExitInvalid = 7;
constexpr int kExitAlgorithm = 8;

// The exit code for a library status other than CORVANE_OK.
int exit_code_for(corvane_status status);

// What an exit code means, for 'corvane --help' (corvane(1) says the same).
struct ExitStatus {
  int code;
  const char *meaning;
};

// Every exit code, in order.
std::span<const ExitStatus> exit_statuses();

// A refused or failed command: printed as "corvane: cannot VERB: CAUSE".
struct Failure {
  int exit_code;
  std::string cause;
};

// A bad command line: printed as "corvane: COMMAND: TEXT (see ...)".
struct UsageError {
  std::string text;
};

[[noreturn]] inline void fail(int exit_code, std::string cause) {
  throw Failure{exit_code, std::move(cause)};
}

[[noreturn]] inline void fail_status(corvane_status status, std::string cause) {
  throw Failure{exit_code_for(status), std::move(cause)};
}

// With the library's own words for the status; commands give their own
// where they know more ("wrong passphrase, or the envelope was altered").
[[noreturn]] inline void fail_status(corvane_status status) {
  fail_status(status, corvane_status_text(status));
}

[[noreturn]] inline void usage_error(std::string text) {
  throw UsageError{std::move(text)};
}

}  // namespace corvane::cli

#endif  // CORVANE_CLI_FAILURE_H_
