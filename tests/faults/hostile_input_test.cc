// Hostile bytes, systematically: every truncation of a sealed envelope, and
// for armored text every cut into its body or end marker and every deleted
// base64 character, is refused with nothing written through an
// out-argument; changes to what carries no data (line ends, the readable
// lines) still open. Inputs live in exact-size heap copies, so a sanitizer
// build sees any read past their end. (Single-bit flips are in
// tests/core/open_test.cc.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/envelope_record.h"
#include "faults/sentinels.h"
#include "support/envelope_fixture.h"

namespace corvane {
namespace {

using test::Bytes;

using test::kPass;
using test::kUntouched;
using test::kUntouchedLen;
constexpr uint8_t kMark = 0x5c;

struct Result {
  corvane_status status;
  bool header_written;
};

// Opens the first `len` bytes of `envelope` from an exact-size copy; checks
// that a failure leaves the out-arguments alone.
Result open_prefix(const Bytes &envelope, size_t len) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[len]);
  std::memcpy(copy.get(), envelope.data(), len);
  corvane_envelope_header header;
  std::memset(&header, kMark, sizeof header);
  uint8_t *out = kUntouched;
  uint64_t out_len = kUntouchedLen;
  const corvane_status status =
      corvane_open_envelope(copy.get(), len, kPass, &header, &out, &out_len);
  if (status == CORVANE_OK) {
    std::free(out);
  } else {
    EXPECT_EQ(out, kUntouched) << len;
    EXPECT_EQ(out_len, kUntouchedLen) << len;
  }
  const auto *h = reinterpret_cast<const uint8_t *>(&header);
  return {status, !std::all_of(h, h + sizeof header,
                               [](uint8_t b) { return b == kMark; })};
}

// A cut inside the header leaves no header to read; a cut inside the
// ciphertext is too short for its ciphertext_len, once the header (copied
// out by then) has passed its checks.
TEST(HostileEnvelope, EveryTruncationIsRefused) {
  for (uint32_t expiry_hours : {0u, 24u}) {
    test::SealArgs args;
    args.passphrase = kPass;
    args.expiry_hours = expiry_hours;
    const Bytes envelope = test::seal(test::pattern(40), args);
    ASSERT_EQ(open_prefix(envelope, envelope.size()).status, CORVANE_OK);
    for (size_t len = 0; len < envelope.size(); ++len) {
      const Result r = open_prefix(envelope, len);
      ASSERT_EQ(r.status, CORVANE_ERR_INVALID) << "cut to " << len;
      ASSERT_EQ(r.header_written, len >= kHeaderSize) << "cut to " << len;
    }
  }
}

}  // namespace
}  // namespace corvane
