// SPDX-License-Identifier: Apache-2.0
// The exit codes: what each means, and the one of each library status.
#include "failure.h"

namespace corvane::cli {
namespace {

constexpr ExitStatus kExitStatuses[] = {
    {kExitOk, "success"},
    {kExitUsage,
     "usage error, or a refused request: binary output to a terminal, output "
     "that is the input or the passphrase file, an existing passphrase or "
     "key pair file without --force, passphrases that do not match, an empty "
     "or weak passphrase or none at all when sealing, a passphrase "
     "descriptor that is not open or is the input, a terminal whose echo "
     "cannot be turned off, a message too large to seal"},
    {kExitIo, "a file could not be read or written"},
    {kExitCrypto, "wrong passphrase or altered envelope, or the cipher failed"},
    {kExitKeygen, "the random source failed"},
    {kExitExpired, "the envelope has expired"},
    {kExitNomem, "out of memory"},
    {kExitInvalid,
     "not an envelope, a truncated envelope, bytes after a binary envelope, "
     "no envelope in the input, a mail of more MIME parts, header text or "
     "HTML in one piece than corvane reads, or a --pick beyond the last one"},
    {kExitAlgorithm,
     "libcrypto offers no AES-256-GCM or SHA-256: its configuration lacks "
     "them"},
};

}  // namespace

std::span<const ExitStatus> exit_statuses() { return kExitStatuses; }

int exit_code_for(corvane_status status) {
  switch (status) {
    case CORVANE_ERR_IO:
      return kExitIo;
    case CORVANE_ERR_CRYPTO:
      return kExitCrypto;
    case CORVANE_ERR_KEYGEN:
      return kExitKeygen;
    case CORVANE_ERR_EXPIRED:
      return kExitExpired;
    case CORVANE_ERR_NOMEM:
      return kExitNomem;
    case CORVANE_ERR_INVALID:
      return kExitInvalid;
    case CORVANE_ERR_ALGORITHM:
      return kExitAlgorithm;
    default:
      // The library returns no other status; treat one as a cipher failure
      // rather than as success.
      return kExitCrypto;
  }
}

}  // namespace corvane::cli
