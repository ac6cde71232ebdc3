// SPDX-License-Identifier: Apache-2.0
// An input read to be searched, held whole or searched where it lies.
#include "large_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "armor/armor_lines.h"
#include "envelope_input.h"
#include "failure.h"
#include "frontends/file_io.h"
#include "mail.h"
#include "mail_stream.h"
#include "text_scan.h"

namespace corvane::cli {
namespace {

// Reads a pipe to its end: into `held`, after what it holds, as long as it
// all comes to at most kHeldTextLen bytes (false then); otherwise all of it
// goes to `raw`, `size` bytes, and `held` is emptied (true).
bool hold_or_spool(Input &input, WipedBuffer &held, Spool &raw,
                   uint64_t &size) {
  ByteSource source = ByteSource::of_descriptor(input.fd());
  std::vector<uint8_t> piece(size_t{1} << 20);
  // Room for all it may hold, so that it never grows past that.
  held.reserve(static_cast<size_t>(kHeldTextLen) + 1);
  bool spooled = false;
  size = held.size();
  for (;;) {
    size_t got = 0;
    if (source.read_up_to(piece.data(), piece.size(), &got) != CORVANE_OK) {
      input.fail_read(source.error());
    }
    if (got == 0) {
      return spooled;
    }
    if (!spooled && size + got <= kHeldTextLen) {
      held.append(piece.data(), got);
      size += got;
      continue;
    }
    if (!spooled) {
      if (raw.open() != CORVANE_OK ||
          raw.write_at(0, held.data(), held.size()) != CORVANE_OK) {
        fail_spool(raw);
      }
      held.clear();
      spooled = true;
    }
    if (size + got > kMaxInputLen) {
      fail_input_too_large(input);
    }
    if (raw.write_at(size, piece.data(), got) != CORVANE_OK) {
      fail_spool(raw);
    }
    size += got;
  }
}

}  // namespace

void read_for_search(Input &input, SearchedInput &out) {
  struct stat st;
  if (input.id().regular) {
    if (fstat(input.fd(), &st) != 0) {
      input.fail_read(errno);
    }
    if (static_cast<uint64_t>(st.st_size) > kHeldTextLen) {
      out.fd = input.fd();
      out.size = static_cast<uint64_t>(st.st_size);
      return;
    }
    // What was read of it is read again, from its start.
    if (lseek(input.fd(), 0, SEEK_SET) != 0) {
      input.fail_read(errno);
    }
    out.held.clear();
    read_input(input, out.held);
    return;
  }
  if (hold_or_spool(input, out.held, out.raw, out.size)) {
    out.fd = out.raw.fd();
  }
}

InputSearch::Shape large_shape(const SearchedInput &in, const Input &input,
                               corvane_envelope_header &header) {
  const InputSearch::Shape shape = mail_shape_of_file(in.fd, in.size);
  if (shape == InputSearch::kBinary) {
    if (!pread_all(in.fd, 0, reinterpret_cast<uint8_t *>(&header),
                   sizeof header)) {
      input.fail_read(errno == ENODATA ? EIO : errno);
    }
  }
  return shape;
}

}  // namespace corvane::cli
