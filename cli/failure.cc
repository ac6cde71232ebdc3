// SPDX-License-Identifier: Apache-2.0
// The exit code of each library status.
#include "failure.h"

namespace corvane::cli {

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
    default:
      // The library returns no other status; treat one as a cipher failure
      // rather than as success.
      return kExitCrypto;
  }
}

}  // namespace corvane::cli
