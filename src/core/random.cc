// SPDX-License-Identifier: Apache-2.0
#include "core/random.h"

#include <openssl/rand.h>

#include <climits>

namespace corvane {

bool draw_random(uint8_t *out, size_t len) {
  // RAND_bytes takes an int count, so a len above INT_MAX fails before the cast.
  return len <= INT_MAX && RAND_bytes(out, static_cast<int>(len)) == 1;
}

}  // namespace corvane
