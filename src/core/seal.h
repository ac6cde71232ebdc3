// SPDX-License-Identifier: Apache-2.0
// Sealing with the random bytes and the clock given: what
// corvane_seal_envelope does after its own draw, for known-answer tests.
#ifndef CORVANE_CORE_SEAL_H_
#define CORVANE_CORE_SEAL_H_

#include <cstdint>

#include "core/envelope_stream.h"
#include "corvane.h"

namespace corvane {

// The arguments of corvane_seal_envelope but the out-arguments.
struct SealRequest {
  SealFields fields;
  const uint8_t *plaintext;
  uint64_t plaintext_len;
};

// corvane_seal_envelope with `draw` as its random bytes (seed, then nonce)
// and `created_at` as the time: the same checks, statuses (in the same
// order, CORVANE_ERR_KEYGEN aside) and out-arguments.
[[nodiscard]] corvane_status seal_envelope_with(const SealRequest &request,
                                                SealDraw draw,
                                                uint64_t created_at,
                                                uint8_t **out_envelope,
                                                uint64_t *out_envelope_len);

}  // namespace corvane

#endif  // CORVANE_CORE_SEAL_H_
