// SPDX-License-Identifier: Apache-2.0
// Failures in words: the exception types and the exit code of each status.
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

const char *default_words(corvane_status status) {
  switch (status) {
    case CORVANE_ERR_IO:
      return "a file could not be read or written";
    case CORVANE_ERR_CRYPTO:
      return "the cipher failed";
    case CORVANE_ERR_KEYGEN:
      return "the random source failed";
    case CORVANE_ERR_EXPIRED:
      return "the envelope has expired";
    case CORVANE_ERR_NOMEM:
      return "out of memory";
    case CORVANE_ERR_INVALID:
      return "the input is not valid";
    default:
      return "the library reported an unknown failure";
  }
}

}  // namespace corvane::cli
