// SPDX-License-Identifier: Apache-2.0
// corvane armor and dearmor: a binary envelope to armored text and back.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "args.h"
#include "armor/armor_stream.h"
#include "buffers.h"
#include "command_support.h"
#include "commands.h"
#include "corvane.h"
#include "envelope_input.h"
#include "failure.h"
#include "files.h"
#include "frontends/file_io.h"
#include "large_input.h"
#include "large_search.h"
#include "text_scan.h"

namespace corvane::cli {
namespace {

constexpr char kArmorHelp[] = R"(Usage: corvane armor [-o FILE] [INPUT|-]

Wraps the binary envelope in INPUT (standard input for '-' or none) as
armored text for mail, written to standard output or to -o FILE. The
readable Sender, Recipient and Subject lines are copies of the header and
are not authenticated; the header inside the encoded body is.

  -o FILE     write the text to FILE (replaced only on success)
  -h, --help  show this help

Exit status: see 'corvane --help'.
)";

// The pieces a large input is read in.
constexpr size_t kPiece = size_t{1} << 20;

// Refuses what is not one binary envelope: `header` holds its first bytes
// (`size` of them, or more).
void check_binary(const uint8_t *header, uint64_t size) {
  // Any header-sized bytes could be wrapped; only an envelope is worth it.
  if (!starts_with_magic(header, static_cast<size_t>(std::min<uint64_t>(
                                     size, CORVANE_HEADER_SIZE)))) {
    fail_status(CORVANE_ERR_INVALID,
                "the input is not a binary envelope (it does not start "
                "with " CORVANE_MAGIC ")");
  }
  if (size >= CORVANE_HEADER_SIZE) {
    const Envelope checked(header, size, Location{});
    refuse_trailing_bytes(checked.header(), size, describe(checked.where()));
  }
}

// Armors the binary envelope of a large input a piece at a time.
void armor_large(const SearchedInput &in, const Input &input, Output &output) {
  uint8_t header[CORVANE_HEADER_SIZE];
  if (!pread_all(in.fd, 0, header, sizeof header)) {
    input.fail_read(errno == ENODATA ? EIO : errno);
  }
  check_binary(header, in.size);
  HeapText head;
  size_t head_len = 0;
  std::vector<uint8_t> piece(kPiece);
  std::vector<char> text(Base64Lines::max_chars(kPiece));
  if (armor_head(header, &head, &head_len) != CORVANE_OK) {
    fail_status(CORVANE_ERR_NOMEM);
  }
  output.write(head.data(), head_len);
  Base64Lines lines;
  for (uint64_t at = 0; at < in.size;) {
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(kPiece, in.size - at));
    if (!pread_all(in.fd, at, piece.data(), n)) {
      input.fail_read(errno == ENODATA ? EIO : errno);
    }
    output.write(text.data(), lines.put(piece.data(), n, text.data()));
    at += n;
  }
  output.write(text.data(), lines.finish(text.data()));
  output.write(armor_tail(), std::strlen(armor_tail()));
}

// Writes the `size` bytes at the start of `fd`, or (`body` not null) what
// an armored body decodes to.
void write_envelope(int fd, uint64_t size, ArmorBody *body, const Input &input,
                    Output &output) {
  std::vector<uint8_t> piece(kPiece);
  for (uint64_t at = 0;;) {
    size_t got = 0;
    if (body != nullptr) {
      if (body->read_up_to(piece.data(), piece.size(), &got) != CORVANE_OK) {
        fail_status(CORVANE_ERR_INVALID);  // it decoded when it was found
      }
    } else {
      got = static_cast<size_t>(std::min<uint64_t>(kPiece, size - at));
      if (!pread_all(fd, at, piece.data(), got)) {
        input.fail_read(errno == ENODATA ? EIO : errno);
      }
      at += got;
    }
    if (got == 0) {
      return;
    }
    output.write(piece.data(), got);
  }
}

// Writes what the body of `block`, which the search judged, decodes to.
// From a text that others could write (`private_text` false), it goes
// through a private copy checked against that judgement first, so that
// what is written is what was judged.
void write_judged_block(int fd, const TextBlock &block, bool private_text,
                        const Input &input, Output &output) {
  if (private_text) {
    ArmorBody body(fd, block.body, block.end, false, input);
    write_envelope(fd, 0, &body, input, output);
    return;
  }
  Spool copy;
  if (copy.open() != CORVANE_OK) {
    fail_spool(copy);
  }
  if (!copy_judged_body(fd, block, copy, input)) {
    if (copy.failed()) {
      fail_spool(copy);
    }
    fail(kExitIo, input.name() + " changed while it was read");
  }
  write_envelope(copy.fd(), block.decoded_len, nullptr, input, output);
}

// Writes the `pick`-th envelope of an input too large to hold, a text or a
// mail, as dearmor_input does for one held whole: when there is none, the
// first armored block of the input read as a text, whatever it holds.
void dearmor_large(const SearchedInput &in, InputSearch::Shape shape,
                   const Input &input, size_t pick, Output &output) {
  LargeSearch search(in, shape, input);
  LargeEnvelope chosen;
  const size_t n = search.pick(pick, chosen);
  if (n >= pick) {
    if (!chosen.armored) {
      refuse_trailing_bytes(chosen.header, chosen.size, describe(chosen.where));
      write_envelope(chosen.fd, chosen.size, nullptr, input, output);
      return;
    }
    write_judged_block(chosen.fd, chosen.block, chosen.private_fd, input,
                       output);
    return;
  }
  if (n > 0) {
    fail_pick(pick, n);
  }
  TextBlock first;
  if (!search.first_decoded_block(first)) {
    search.fail_unreadable();
  }
  if (pick > 1) {
    fail_pick(pick, 1);
  }
  write_judged_block(in.fd, first, in.private_fd(), input, output);
}

constexpr char kDearmorHelp[] =
    R"(Usage: corvane dearmor [-o FILE] [--pick N] [INPUT|-]

Finds the first armored envelope in the text of INPUT (standard input for
'-' or none) and writes the binary envelope to standard output or to
-o FILE. In a mail or mailbox every MIME part is searched, and an envelope
sent as a binary attachment is written as it is. A binary envelope is not
written to a terminal.

  -o FILE     write the envelope to FILE (replaced only on success)
      --pick N  write the N-th envelope found (default 1; 'corvane inspect'
              lists them)
  -h, --help  show this help

Exit status: see 'corvane --help'.
)";

}  // namespace

int run_armor(CommandArgs argv) {
  const Args args(argv, {{"help", 'h', false}, {"output", 'o', true}});
  if (help_asked(args, kArmorHelp)) {
    return kExitOk;
  }
  Input input(args.input());
  Output output(output_path(args), Content::kText, OutputMode::kShared);
  output.check(input, "");
  SearchedInput in;
  read_for_search(input, in);
  if (in.large()) {
    armor_large(in, input, output);
  } else {
    WipedBuffer &envelope = in.held;
    check_binary(envelope.data(), envelope.size());
    LibraryBuffer text(Wipe::kNo);
    const corvane_status status =
        corvane_armor(envelope.data(), envelope.size(), text.out_text());
    if (status == CORVANE_ERR_INVALID) {
      fail_status(status, too_short_cause(envelope.size()));
    }
    if (status != CORVANE_OK) {
      fail_status(status);
    }
    text.measure_text();
    output.write(text.data(), text.size());
  }
  output.commit();
  return kExitOk;
}

int run_dearmor(CommandArgs argv) {
  const Args args(
      argv, {{"help", 'h', false}, {"output", 'o', true}, {"pick", 0, true}});
  if (help_asked(args, kDearmorHelp)) {
    return kExitOk;
  }
  const size_t pick = pick_option(args);
  Input input(args.input());
  Output output(output_path(args), Content::kBinary, OutputMode::kShared);
  output.check(input, "use -o FILE");
  SearchedInput in;
  read_for_search(input, in);
  corvane_envelope_header header;
  if (!in.large()) {
    dearmor_input(in.held, pick, output);
  } else {
    const InputSearch::Shape shape = large_shape(in, input, header);
    if (shape == InputSearch::kBinary) {
      // A binary envelope holds no armored block to write.
      fail_status(CORVANE_ERR_INVALID,
                  "the input holds no readable armored envelope");
    }
    dearmor_large(in, shape, input, pick, output);
  }
  output.commit();
  return kExitOk;
}

}  // namespace corvane::cli
