// SPDX-License-Identifier: Apache-2.0
// The search of a text against the library's corvane_dearmor: every
// envelope it finds is what corvane_dearmor reads from that block's begin
// marker; read from a file through a small window, it finds what it finds
// in memory (the same envelopes in the same order, at the same lines); the
// first one as open reads it (judged, then opened); and, when there are
// none, the same words for why, and a first block that decodes exactly
// when corvane_dearmor reads one.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "corvane.h"
#include "failure.h"
#include "fuzz_check.h"
#include "mail.h"
#include "text_scan.h"

namespace {

using corvane::cli::ArmorBody;
using corvane::cli::FoundEnvelope;
using corvane::cli::InputSearch;
using corvane::cli::TextBlock;
using corvane::cli::TextScan;

class AbortOnFailedRead final : public corvane::cli::ReadFailure {
 public:
  [[noreturn]] void fail_read(int /*error*/) const override { std::abort(); }
};

// All that `body` decodes to; false when it does not decode.
bool read_all(ArmorBody &body, std::vector<uint8_t> &out) {
  uint8_t piece[4096];
  for (;;) {
    size_t got = 0;
    if (body.read_up_to(piece, sizeof piece, &got) != CORVANE_OK) {
      return false;
    }
    if (got == 0) {
      return true;
    }
    out.insert(out.end(), piece, piece + got);
  }
}

bool same(const std::vector<uint8_t> &bytes, const FoundEnvelope &found) {
  return bytes.size() == found.size &&
         std::memcmp(bytes.data(), found.data, found.size) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<uint8_t[]> input(new uint8_t[size + 1]);
  std::memcpy(input.get(), data, size);
  input[size] = 0;
  InputSearch held;
  try {
    held = corvane::cli::find_envelopes(input.get(), size);
  } catch (const corvane::cli::Failure &) {
    return 0;
  }
  if (held.shape != InputSearch::kText) {
    return 0;  // a binary envelope or a mail is not searched this way
  }
  const int fd = memfd_create("text", 0);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
  const AbortOnFailedRead failure;

  TextScan scan(fd, 0, size, failure);
  TextBlock block;
  uint64_t present = 0;
  size_t n = 0;
  while (scan.next_envelope(block, &present, true)) {
    FUZZ_CHECK(n < held.found.size());
    const FoundEnvelope &found = held.found[n];
    ArmorBody body = scan.body_of(block);
    std::vector<uint8_t> bytes;
    FUZZ_CHECK(read_all(body, bytes) && same(bytes, found));
    // What the library reads from the block's begin marker on.
    uint8_t *library = nullptr;
    uint64_t library_len = 0;
    FUZZ_CHECK(corvane_dearmor(
                   reinterpret_cast<const char *>(input.get()) + block.begin,
                   &library, &library_len) == CORVANE_OK);
    FUZZ_CHECK(library_len == bytes.size() &&
               std::memcmp(library, bytes.data(), bytes.size()) == 0);
    std::free(library);
    FUZZ_CHECK(present == found.size - CORVANE_HEADER_SIZE);
    FUZZ_CHECK(block.where.line == found.where.line);
    ++n;
  }
  FUZZ_CHECK(n == held.found.size());
  if (n == 0) {
    FUZZ_CHECK(scan.damaged() == held.damaged);
    if (held.damaged.empty()) {
      // The first block decodes, to no envelope, exactly when the library
      // reads one from the first begin marker.
      const void *marker = memmem(input.get(), size, CORVANE_ARMOR_BEGIN,
                                  sizeof CORVANE_ARMOR_BEGIN - 1);
      uint8_t *decoded = nullptr;
      uint64_t decoded_len = 0;
      const bool decodes =
          marker != nullptr &&
          corvane_dearmor(static_cast<const char *>(marker), &decoded,
                          &decoded_len) == CORVANE_OK;
      std::free(decoded);
      FUZZ_CHECK(scan.first_block_decodes() == decodes);
    }
  }

  // The first envelope as open reads it.
  TextScan first(fd, 0, size, failure);
  bool opened = false;
  while (!opened && first.next(block)) {
    ArmorBody body = first.body_of(block);
    std::vector<uint8_t> bytes;
    read_all(body, bytes);
    uint64_t decoded = 0;
    uint64_t kept = 0;
    body.measure(&decoded, &kept);
    if (first.judge(block, body, kept)) {
      FUZZ_CHECK(!held.found.empty() && same(bytes, held.found[0]));
      opened = true;
    }
  }
  FUZZ_CHECK(opened == !held.found.empty());
  close(fd);
  return 0;
}
