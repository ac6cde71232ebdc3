// SPDX-License-Identifier: Apache-2.0
// corvane_dearmor on arbitrary text: it never crashes, never reads past the
// terminator, and writes its out-arguments only on success; what it returns
// armors and dearmors again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "corvane.h"
#include "fuzz_check.h"

namespace {

uint8_t *const kUntouched = reinterpret_cast<uint8_t *>(0x1234);
constexpr uint64_t kUntouchedLen = 0xdeadbeef;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The text ends at the first zero byte or at the end of the input; the
  // copy is exactly that long, so a read past the terminator is caught.
  const size_t text_len = strnlen(reinterpret_cast<const char *>(data), size);
  std::unique_ptr<char[]> text(new char[text_len + 1]);
  std::memcpy(text.get(), data, text_len);
  text[text_len] = '\0';

  uint8_t *out = kUntouched;
  uint64_t out_len = kUntouchedLen;
  const corvane_status status = corvane_dearmor(text.get(), &out, &out_len);
  if (status != CORVANE_OK) {
    FUZZ_CHECK(status == CORVANE_ERR_INVALID || status == CORVANE_ERR_NOMEM);
    FUZZ_CHECK(out == kUntouched && out_len == kUntouchedLen);
    return 0;
  }
  // Every four base64 characters give at most three bytes.
  FUZZ_CHECK(out_len <= text_len / 4 * 3);
  if (out_len >= CORVANE_HEADER_SIZE) {
    char *again = nullptr;
    FUZZ_CHECK(corvane_armor(out, out_len, &again) == CORVANE_OK);
    uint8_t *back = nullptr;
    uint64_t back_len = 0;
    FUZZ_CHECK(corvane_dearmor(again, &back, &back_len) == CORVANE_OK);
    FUZZ_CHECK(back_len == out_len && std::memcmp(back, out, out_len) == 0);
    std::free(back);
    std::free(again);
  }
  std::free(out);
  return 0;
}
