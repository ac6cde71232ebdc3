/* SPDX-License-Identifier: Apache-2.0 */
/* Preloaded into the tool by a test: corvane_dearmor runs out of memory, as
 * it may on a large armored block when memory is short. */
#include <stdint.h>

#include "corvane.h"

corvane_status corvane_dearmor(const char *text, uint8_t **out_envelope,
                               uint64_t *out_envelope_len) {
  (void)text;
  (void)out_envelope;
  (void)out_envelope_len;
  return CORVANE_ERR_NOMEM;
}
