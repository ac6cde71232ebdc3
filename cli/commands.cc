// SPDX-License-Identifier: Apache-2.0
// The command table: each command's name, the verb of its failure line and
// its line in 'corvane --help'.
#include "commands.h"

namespace corvane::cli {
namespace {

constexpr Command kCommands[] = {
    {"seal", "seal", "seal a message into an envelope", run_seal},
    {"open", "open",
     "open an envelope, binary or armored, and write the message", run_open},
    {"armor", "armor", "wrap a binary envelope as armored text", run_armor},
    {"dearmor", "dearmor", "unwrap armored text into a binary envelope",
     run_dearmor},
    {"inspect", "inspect", "show an envelope's header without opening it",
     run_inspect},
    {"passphrase", "make a passphrase",
     "print a new random passphrase of 133 bits", run_passphrase},
    {"keygen", "make a key pair", "make a key pair", run_keygen},
    {"bench", "run the benchmark",
     "measure seal-and-open round trips per second", run_bench},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace corvane::cli
