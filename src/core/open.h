// SPDX-License-Identifier: Apache-2.0
// Opening with the clock given: what corvane_open_envelope does at `now`,
// for expiry tests.
#ifndef CORVANE_CORE_OPEN_H_
#define CORVANE_CORE_OPEN_H_

#include <cstdint>

#include "corvane.h"

namespace corvane {

// corvane_open_envelope as if the time were `now` (seconds since 1970).
[[nodiscard]] corvane_status open_envelope_at(
    const uint8_t *envelope, uint64_t envelope_len, const char *passphrase,
    uint64_t now, corvane_envelope_header *header_out, uint8_t **out_plaintext,
    uint64_t *out_plaintext_len);

}  // namespace corvane

#endif  // CORVANE_CORE_OPEN_H_
