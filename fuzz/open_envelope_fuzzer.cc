// SPDX-License-Identifier: Apache-2.0
// corvane_open_envelope on arbitrary bytes, without a passphrase and with
// one: it never crashes, never writes an out-argument on failure, and hands
// out exactly ciphertext_len bytes and a terminator on success.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/envelope_record.h"
#include "corvane.h"
#include "fuzz_check.h"

namespace {

// The passphrase the seed envelopes that need one were sealed with.
constexpr const char *kPassphrase = "fuzzing passphrase";
uint8_t *const kUntouched = reinterpret_cast<uint8_t *>(0x1234);
constexpr uint64_t kUntouchedLen = 0xdeadbeef;

void open_with(const uint8_t *data, size_t size, const char *passphrase) {
  corvane_envelope_header header;
  std::memset(&header, 0x5c, sizeof header);
  uint8_t *out = kUntouched;
  uint64_t out_len = kUntouchedLen;
  const corvane_status status =
      corvane_open_envelope(data, size, passphrase, &header, &out, &out_len);
  if (status != CORVANE_OK) {
    FUZZ_CHECK(out == kUntouched && out_len == kUntouchedLen);
    return;
  }
  FUZZ_CHECK(size >= corvane::kHeaderSize);
  FUZZ_CHECK(std::memcmp(&header, data, corvane::kHeaderSize) == 0);
  FUZZ_CHECK(out_len ==
             corvane::load_le32(data + corvane::kCiphertextLenOffset));
  FUZZ_CHECK(out_len <= size - corvane::kHeaderSize);
  FUZZ_CHECK(out[out_len] == 0);
  std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  open_with(data, size, nullptr);
  open_with(data, size, kPassphrase);
  return 0;
}
