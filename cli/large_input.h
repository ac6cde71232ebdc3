// SPDX-License-Identifier: Apache-2.0
// An input read to be searched for envelopes: held whole when it is small,
// otherwise searched where it lies -- the input file itself, or a private
// spool of what a pipe gave -- so that memory stays bounded at any size.
#ifndef CORVANE_CLI_LARGE_INPUT_H_
#define CORVANE_CLI_LARGE_INPUT_H_

#include <cstdint>

#include "buffers.h"
#include "corvane.h"
#include "files.h"
#include "frontends/spool.h"
#include "mail.h"

namespace corvane::cli {

// An input of at most this many bytes is held whole in memory.
inline constexpr uint64_t kHeldTextLen = uint64_t{16} << 20;

struct SearchedInput {
  WipedBuffer held;  // the input, when it is held whole
  Spool raw;         // a pipe's bytes, when they are not
  int fd = -1;       // where a large input lies: the input, or `raw`
  uint64_t size = 0;
  [[nodiscard]] bool large() const { return fd >= 0; }
  // Whether no one but this process writes where it lies.
  [[nodiscard]] bool private_fd() const { return fd >= 0 && fd == raw.fd(); }
};

// Reads `input` (from its start, or from where a pipe was read to, `held`
// then holding what was read of it) for a search.
void read_for_search(Input &input, SearchedInput &out);

// The shape the search gives a large input (as mail_shape_of_file: a mail
// of any size is walked as one), and for kBinary its header in `header`.
InputSearch::Shape large_shape(const SearchedInput &in, const Input &input,
                               corvane_envelope_header &header);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_LARGE_INPUT_H_
