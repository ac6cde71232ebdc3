// SPDX-License-Identifier: Apache-2.0
// corvane_keygen: a random 64-byte secret key and the public key expanded
// from it.
#include "core/radix3.h"
#include "core/thread_state.h"
#include "corvane.h"

extern "C" CORVANE_API corvane_status corvane_keygen(uint8_t *public_key,
                                                     uint8_t *secret_key) {
  if (public_key == nullptr || secret_key == nullptr) {
    return CORVANE_ERR_KEYGEN;
  }
  if (!corvane::draw_random(secret_key, CORVANE_SECRET_KEY_SIZE)) {
    return CORVANE_ERR_KEYGEN;
  }
  corvane::radix3_expand(secret_key, CORVANE_SECRET_KEY_SIZE,
                         corvane::kKeygenTable, public_key);
  return CORVANE_OK;
}
