// SPDX-License-Identifier: Apache-2.0
// The tool's mail walker on arbitrary bytes taken as a mail, a mailbox or a
// text: it never crashes or hangs, refuses only a message of too many
// parts, and everything it reports is an
// envelope: an armored one decodes again from the block it was found in, a
// binary one is a part that starts with the magic.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "corvane.h"
#include "failure.h"
#include "fuzz_check.h"
#include "mail.h"

using corvane::cli::FoundEnvelope;
using corvane::cli::InputSearch;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A zero-terminated copy of exactly that size, as the tool reads input,
  // so that a read past the terminator is caught.
  std::unique_ptr<uint8_t[]> input(new uint8_t[size + 1]);
  std::memcpy(input.get(), data, size);
  input[size] = 0;
  InputSearch search;
  try {
    search =
        corvane::cli::find_envelopes(input.get(), size, {.keep_armor = true});
  } catch (const corvane::cli::Failure &failure) {
    // Only a message of more parts than are read is refused.
    FUZZ_CHECK(failure.exit_code == corvane::cli::kExitInvalid);
    return 0;
  }
  if (search.shape == InputSearch::kBinary) {
    // The whole input is the envelope, as it is.
    FUZZ_CHECK(search.found.size() == 1);
    FUZZ_CHECK(search.found[0].data == input.get() &&
               search.found[0].size == size);
    FUZZ_CHECK(corvane::cli::is_binary(input.get(), size));
    return 0;
  }
  if (search.shape == InputSearch::kText) {
    FUZZ_CHECK(search.messages == 0 && search.parts == 0);
  }
  for (const FoundEnvelope &found : search.found) {
    FUZZ_CHECK(found.size >= CORVANE_HEADER_SIZE);
    FUZZ_CHECK(corvane::cli::starts_with_magic(found.data, found.size));
    FUZZ_CHECK(!corvane::cli::describe(found.where).empty());
    if (found.kind == FoundEnvelope::kBinary) {
      FUZZ_CHECK(search.shape != InputSearch::kText);
      FUZZ_CHECK(corvane::cli::is_binary(found.data, found.size));
      continue;
    }
    FUZZ_CHECK(found.where.line != 0);
    uint8_t *again = nullptr;
    uint64_t again_len = 0;
    FUZZ_CHECK(corvane_dearmor(found.armor.c_str(), &again, &again_len) ==
               CORVANE_OK);
    FUZZ_CHECK(again_len == found.size &&
               std::memcmp(again, found.data, found.size) == 0);
    std::free(again);
  }
  return 0;
}
