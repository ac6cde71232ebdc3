// SPDX-License-Identifier: Apache-2.0
// corvane_version: the library's fixed version text.
#include "corvane.h"

extern "C" CORVANE_API const char *corvane_version(void) {
  return "1.0.0-FIPS203";
}
