// SPDX-License-Identifier: Apache-2.0
// corvane_open_envelope: checks an envelope, refuses it once expired, and
// hands out the message only after its tag has been verified.
#include "core/open.h"

#include <ctime>

#include "core/envelope_record.h"
#include "core/envelope_stream.h"
#include "core/heap.h"

namespace corvane {

corvane_status open_envelope_at(const uint8_t *envelope, uint64_t envelope_len,
                                const char *passphrase, uint64_t now,
                                corvane_envelope_header *header_out,
                                uint8_t **out_plaintext,
                                uint64_t *out_plaintext_len) {
  if (envelope == nullptr || envelope_len < kHeaderSize ||
      out_plaintext == nullptr || out_plaintext_len == nullptr) {
    return CORVANE_ERR_INVALID;
  }
  Opener opener;
  corvane_status status =
      opener.begin(ConstHeaderView(envelope, kHeaderSize),
                   envelope_len - kHeaderSize, passphrase, now, header_out);
  if (status != CORVANE_OK) {
    return status;
  }
  const uint32_t ciphertext_len = opener.ciphertext_len();
  // Bytes decrypted before a failed tag check are never handed out; they
  // are wiped before the buffer goes back to the heap.
  HeapBytes plaintext = allocate_bytes(size_t{ciphertext_len} + 1, Wipe::kYes);
  if (!plaintext) {
    return CORVANE_ERR_NOMEM;
  }
  status = opener.start();
  if (status != CORVANE_OK) {
    return status;
  }
  status =
      opener.update(envelope + kHeaderSize, ciphertext_len, plaintext.get());
  if (status == CORVANE_OK) {
    status = opener.finish();
  }
  if (status != CORVANE_OK) {
    return status;
  }
  plaintext[ciphertext_len] = 0;
  *out_plaintext = plaintext.release();
  *out_plaintext_len = ciphertext_len;
  return CORVANE_OK;
}

}  // namespace corvane

extern "C" CORVANE_API corvane_status corvane_open_envelope(
    const uint8_t *envelope, uint64_t envelope_len, const char *passphrase,
    corvane_envelope_header *header_out, uint8_t **out_plaintext,
    uint64_t *out_plaintext_len) {
  return corvane::open_envelope_at(envelope, envelope_len, passphrase,
                                   static_cast<uint64_t>(std::time(nullptr)),
                                   header_out, out_plaintext,
                                   out_plaintext_len);
}
