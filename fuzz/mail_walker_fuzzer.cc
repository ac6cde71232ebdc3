// SPDX-License-Identifier: Apache-2.0
// The tool's mail walker on arbitrary bytes taken as a mail, a mailbox or a
// text: it never crashes or hangs, refuses only a message of too many
// parts, and everything it reports is an
// envelope: an armored one decodes again from the block it was found in, a
// binary one is a part that starts with the magic. Walked from a file, it
// has the same shape, and the same parts or the same refusal.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane.h"
#include "failure.h"
#include "frontends/file_io.h"
#include "frontends/spool.h"
#include "fuzz_check.h"
#include "mail.h"
#include "mail_stream.h"

using corvane::cli::FoundEnvelope;
using corvane::cli::InputSearch;

namespace {

struct Parts {
  std::vector<std::string> found;  // where, then the decoded bytes
  std::optional<std::string> refused;
};

void check_file_walk(const uint8_t *data, size_t size,
                     std::optional<InputSearch::Shape> shape,
                     const Parts &memory) {
  corvane::Spool spool;
  if (spool.open() != CORVANE_OK ||
      spool.write_at(0, data, size) != CORVANE_OK) {
    return;  // no spool here: nothing to compare
  }
  const InputSearch::Shape file_shape =
      corvane::cli::mail_shape_of_file(spool.fd(), size);
  FUZZ_CHECK(!shape.has_value() || file_shape == *shape);
  if (file_shape != InputSearch::kMail && file_shape != InputSearch::kMailbox) {
    FUZZ_CHECK(!memory.refused.has_value());
    return;
  }
  Parts file;
  try {
    (void)corvane::cli::walk_mail_file(
        spool.fd(), size, file_shape, [&](corvane::cli::MailPartFile &part) {
          std::string bytes(part.size, '\0');
          FUZZ_CHECK(corvane::pread_all(
              part.fd, 0, reinterpret_cast<uint8_t *>(bytes.data()),
              bytes.size()));
          file.found.push_back(corvane::cli::describe(part.where));
          file.found.push_back(std::move(bytes));
        });
  } catch (const corvane::cli::Failure &failure) {
    file.refused = failure.cause;
  }
  FUZZ_CHECK(file.refused == memory.refused);
  FUZZ_CHECK(memory.refused.has_value() || file.found == memory.found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A zero-terminated copy of exactly that size, as the tool reads input,
  // so that a read past the terminator is caught.
  std::unique_ptr<uint8_t[]> input(new uint8_t[size + 1]);
  std::memcpy(input.get(), data, size);
  input[size] = 0;
  InputSearch search;
  Parts parts;
  corvane::cli::SearchOptions options{.keep_armor = true};
  options.on_part = [&](const corvane::cli::Location &where,
                        const uint8_t *bytes, size_t len) {
    parts.found.push_back(corvane::cli::describe(where));
    parts.found.emplace_back(reinterpret_cast<const char *>(bytes), len);
  };
  try {
    search = corvane::cli::find_envelopes(input.get(), size, options);
  } catch (const corvane::cli::Failure &failure) {
    // Only a message of more parts than are read is refused.
    FUZZ_CHECK(failure.exit_code == corvane::cli::kExitInvalid);
    parts.refused = failure.cause;
    check_file_walk(data, size, std::nullopt, parts);
    return 0;
  }
  check_file_walk(data, size, search.shape, parts);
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
