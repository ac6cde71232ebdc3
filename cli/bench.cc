// SPDX-License-Identifier: Apache-2.0
// corvane bench: seal-and-open round trips per second.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "args.h"
#include "command_support.h"
#include "commands.h"
#include "corvane.h"
#include "failure.h"

namespace corvane::cli {
namespace {

// Runs the library's benchmark for a chosen number of rounds and prints the rate it returns. The
// command line is checked in full before the measurement starts.
constexpr char kBenchHelp[] = R"(Usage: corvane bench [-n N]

Seals and opens a fixed 91-byte sample message N times (default 10000) and
prints the round trips per second of processor time.

  -n N        the number of round trips, 1 to 2147483647
  -h, --help  show this help

Exit status: see 'corvane --help'.
)";

}  // namespace

int run_bench(CommandArgs argv) {
  const Args args(argv, {{"help", 'h', false}, {"rounds", 'n', true}});
  if (help_asked(args, kBenchHelp)) {
    return kExitOk;
  }
  // Comes after the help check, so -h with a stray argument still prints the help.
  refuse_arguments(args);
  int32_t rounds = 10000;
  if (const std::string *n = args.value("rounds")) {
    // The upper bound makes the narrowing cast lossless; 2147483648 is refused instead of wrapping
    // negative.
    rounds = static_cast<int32_t>(parse_number(*n, "-n", 1, INT32_MAX));
  }
  std::printf("%.0f round trips per second (%" PRId32 " rounds)\n",
              corvane_benchmark(rounds), rounds);
  return kExitOk;
}

}  // namespace corvane::cli
