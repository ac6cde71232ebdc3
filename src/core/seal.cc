// SPDX-License-Identifier: Apache-2.0
// corvane_seal_envelope: one message, its metadata and an optional passphrase
// into one self-contained envelope buffer.
#include "core/seal.h"

#include <ctime>

#include "core/envelope_record.h"
#include "core/heap.h"
#include "core/secret.h"
#include "core/thread_state.h"

namespace corvane {
namespace {

// Seals `request` at `created_at` with `given_draw` as its random bytes, or,
// when that is null, with bytes drawn once the envelope buffer has been
// allocated.
[[nodiscard]] corvane_status seal_drawing(const SealRequest &request,
                                          const uint8_t *given_draw,
                                          uint64_t created_at,
                                          uint8_t **out_envelope,
                                          uint64_t *out_envelope_len) {
  const SealFields &f = request.fields;
  if (f.sender == nullptr || f.recipient == nullptr || f.subject == nullptr ||
      request.plaintext == nullptr || out_envelope == nullptr ||
      out_envelope_len == nullptr) {
    return CORVANE_ERR_INVALID;
  }
  // Refused before anything is allocated or read: 760 + plaintext_len could
  // wrap, and the cipher cannot take the length in one call.
  if (request.plaintext_len > kMaxMessageLen) {
    return CORVANE_ERR_CRYPTO;
  }
  const size_t envelope_len = kHeaderSize + request.plaintext_len;
  HeapBytes envelope = allocate_bytes(envelope_len);
  if (!envelope) {
    return CORVANE_ERR_NOMEM;
  }
  // One draw for both seed and nonce: the random source costs the same for
  // any short length.
  SecretBytes<kSealDrawSize> drawn;
  if (given_draw == nullptr) {
    if (!draw_random(drawn.data(), drawn.size())) {
      return CORVANE_ERR_KEYGEN;
    }
    given_draw = drawn.data();
  }
  const HeaderView header(envelope.get(), kHeaderSize);
  Sealer sealer;
  corvane_status status =
      sealer.begin(f, SealDraw(given_draw, kSealDrawSize), created_at, header);
  if (status == CORVANE_OK) {
    status = sealer.update(request.plaintext, request.plaintext_len,
                           envelope.get() + kHeaderSize);
  }
  if (status == CORVANE_OK) {
    status = sealer.finish(header);
  }
  if (status != CORVANE_OK) {
    return status;
  }
  *out_envelope = envelope.release();
  *out_envelope_len = envelope_len;
  return CORVANE_OK;
}

}  // namespace

corvane_status seal_envelope_with(const SealRequest &request, SealDraw draw,
                                  uint64_t created_at, uint8_t **out_envelope,
                                  uint64_t *out_envelope_len) {
  return seal_drawing(request, draw.data(), created_at, out_envelope,
                      out_envelope_len);
}

}  // namespace corvane

extern "C" CORVANE_API corvane_status corvane_seal_envelope(
    const char *sender, const char *recipient, const char *subject,
    const uint8_t *plaintext, uint64_t plaintext_len, const char *passphrase,
    uint32_t expiry_hours, int32_t user_flag, uint8_t **out_envelope,
    uint64_t *out_envelope_len) {
  using namespace corvane;
  const SealRequest request = {
      {sender, recipient, subject, passphrase, expiry_hours, user_flag},
      plaintext,
      plaintext_len};
  return seal_drawing(request, nullptr,
                      static_cast<uint64_t>(std::time(nullptr)), out_envelope,
                      out_envelope_len);
}
