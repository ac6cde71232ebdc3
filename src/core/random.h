// SPDX-License-Identifier: Apache-2.0
// The library's random source: RAND_bytes, so an application's own random
// configuration applies.
#ifndef CORVANE_CORE_RANDOM_H_
#define CORVANE_CORE_RANDOM_H_

#include <cstddef>
#include <cstdint>

namespace corvane {

// Fills `len` bytes of `out` with fresh random bytes; false if the source
// failed (then `out` holds nothing usable).
[[nodiscard]] bool draw_random(uint8_t *out, size_t len);

}  // namespace corvane

#endif  // CORVANE_CORE_RANDOM_H_
