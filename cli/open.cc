// SPDX-License-Identifier: Apache-2.0
// corvane open: an envelope in, the authenticated message out.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"
#include "armor/armor_lines.h"
#include "buffers.h"
#include "command_support.h"
#include "commands.h"
#include "corvane.h"
#include "display.h"
#include "envelope_input.h"
#include "failure.h"
#include "files.h"
#include "frontends/file_io.h"
#include "large_input.h"
#include "large_search.h"
#include "passphrase.h"
#include "progress.h"
#include "text_scan.h"

namespace corvane::cli {
namespace {

// The magic is spliced in from corvane.h.
// clang-format off
constexpr char kOpenHelp[] = R"(Usage: corvane open [OPTIONS] [INPUT|-]

Opens the envelope in INPUT (standard input for '-' or none) and writes the
message, exactly as sealed, to standard output or to -o FILE. INPUT is a
binary envelope (it starts with ")" CORVANE_MAGIC R"(") with nothing after it, any
text that holds an armored envelope, or a mail or mailbox (MIME parts
decoded; an envelope in a text part or as an attachment).

  -o FILE              write the message to FILE (mode 0600; replaced only
                       on success)
      --pick N         open the N-th envelope found in INPUT (default 1;
                       'corvane inspect' lists them)
      --passphrase-file FILE  the passphrase is the first line of FILE
      --passphrase-fd N       the passphrase is the first line read from
                              descriptor N
      --no-passphrase  open without asking for a passphrase
  -h, --help           show this help

Without a passphrase option the passphrase is asked for on the terminal
(echo off) when the header says the envelope was sealed with one. Nothing
is written before the message has been authenticated. Exit status: see
'corvane --help'.
)";
// clang-format on

// The passphrase, asked for only when the header says it would be used.
void get_open_passphrase(const corvane_envelope_header &header,
                         PassphraseReader &passphrase) {
  const bool asked =
      !expired(header) && (header.flags & CORVANE_FLAG_PASSPHRASE) != 0;
  passphrase.ask(asked ? Prompt::kOnce : Prompt::kSkip,
                 "use --passphrase-file FILE or --passphrase-fd N");
}

// The envelope picked to be opened: its header, the message bytes present
// and where it was found.
struct Picked {
  corvane_envelope_header header;
  uint64_t present = 0;
  Location where;
};

// The words for a failed opening of the envelope `picked`.
[[noreturn]] void fail_opening(corvane_status status, const Picked &picked,
                               const Passphrase &passphrase) {
  const corvane_envelope_header &header = picked.header;
  switch (status) {
    case CORVANE_ERR_CRYPTO: {
      std::string cause = "wrong passphrase, or the envelope was altered";
      const bool sealed_with = (header.flags & CORVANE_FLAG_PASSPHRASE) != 0;
      if (sealed_with != (passphrase.size() > 0)) {
        cause += sealed_with ? " (it was sealed with a passphrase)"
                             : " (it was sealed without a passphrase)";
      }
      fail_status(status, cause);
    }
    case CORVANE_ERR_EXPIRED:
      fail_status(status,
                  "the envelope expired at " + utc_time(header.expires_at));
    case CORVANE_ERR_INVALID: {
      // A block cut by a mail program is the common case: say which.
      const std::string envelope =
          describe(picked.where) == describe(Location{})
              ? "the envelope"
              : "the envelope at " + describe(picked.where);
      fail_status(status, envelope + " is truncated: its header announces " +
                              std::to_string(header.ciphertext_len) +
                              " message bytes, " +
                              std::to_string(picked.present) + " are present");
    }
    default:
      fail_status(status);
  }
}

// Asks for the passphrase of `picked` (when its header says it would be
// used) and opens it, its message bytes read from `source`, into the output:
// streamed into its temporary file, or written once authenticated when the
// output is written through. An output that must wait for the tag (standard
// output, a pipe) gets the message from a private copy of the ciphertext in
// a spool, not from memory. Ends the command when it cannot be opened.
void open_picked(const Picked &picked, ByteSource &source,
                 PassphraseReader &passphrase, const Input &input,
                 Output &output) {
  get_open_passphrase(picked.header, passphrase);
  const Progress progress(input, output);
  Spool spool;
  const corvane_status status = open_to_output(
      ConstHeaderView(reinterpret_cast<const uint8_t *>(&picked.header),
                      CORVANE_HEADER_SIZE),
      source, picked.present, passphrase.passphrase().c_str(),
      static_cast<uint64_t>(std::time(nullptr)), output.file(), output.target(),
      nullptr, &spool);
  if (status == CORVANE_ERR_IO) {
    fail_engine_io(spool, output, input, source.error());
  }
  if (status != CORVANE_OK) {
    fail_opening(status, picked, passphrase.passphrase());
  }
}

// Reads a binary envelope from an input that is no regular file (a pipe,
// standard input) into `searched.raw`, a piece at a time: true when the
// input starts with the magic and holds at least the message bytes its
// header announces, which makes it a binary envelope by the search's own
// rule (bytes after it are refused, as there). Otherwise false, with what
// was read for the search of the whole input: the first bytes in
// `searched.held`, or, for one that ended shorter than announced, all of
// it where it lies in the spool.
bool spool_binary_envelope(Input &input, SearchedInput &searched,
                           corvane_envelope_header &header) {
  ByteSource source = ByteSource::of_descriptor(input.fd());
  const auto read_some = [&](uint8_t *out, size_t len) {
    size_t got = 0;
    if (source.read_up_to(out, len, &got) != CORVANE_OK) {
      input.fail_read(source.error());
    }
    return got;
  };
  uint8_t first[CORVANE_HEADER_SIZE];
  const size_t got = read_some(first, sizeof first);
  if (got < sizeof first || !starts_with_magic(first, got)) {
    searched.held.append(first, got);
    return false;
  }
  std::memcpy(&header, first, sizeof header);
  Spool &spool = searched.raw;
  if (spool.open() != CORVANE_OK ||
      spool.write_at(0, first, sizeof first) != CORVANE_OK) {
    fail_spool(spool);
  }
  std::vector<uint8_t> piece(size_t{1} << 20);
  uint64_t done = 0;
  while (done < header.ciphertext_len) {
    const size_t n = read_some(
        piece.data(), static_cast<size_t>(std::min<uint64_t>(
                          piece.size(), header.ciphertext_len - done)));
    if (n == 0) {
      break;
    }
    if (spool.write_at(sizeof first + done, piece.data(), n) != CORVANE_OK) {
      fail_spool(spool);
    }
    done += n;
  }
  if (done < header.ciphertext_len) {
    // Shorter than announced: text that starts like an envelope, or a cut
    // one, which has ended; the search judges all of it where it lies, as
    // for any other input.
    searched.fd = spool.fd();
    searched.size = sizeof first + done;
    return false;
  }
  uint64_t after = 0;
  for (size_t n; (n = read_some(piece.data(), piece.size())) > 0;) {
    after += n;
  }
  refuse_trailing_bytes(header, CORVANE_HEADER_SIZE + done + after,
                        describe(Location{}));
  // The opener reads the message bytes, after the header.
  if (lseek(spool.fd(), CORVANE_HEADER_SIZE, SEEK_SET) !=
      static_cast<off_t>(CORVANE_HEADER_SIZE)) {
    fail_spool(spool);
  }
  return true;
}

// Opens the `pick`-th envelope of the text of `size` bytes at the start of
// `fd` (which no one else writes when `private_text`). Each block up to the
// picked one is read through and judged first (an envelope seen twice
// counts once), so that the passphrase is asked of the block that is opened
// and no output is begun for a block that turns out to hold none.
Picked open_from_text(int fd, uint64_t size, bool private_text, size_t pick,
                      PassphraseReader &passphrase, const Input &input,
                      Output &output) {
  TextScan scan(fd, 0, size, input);
  TextBlock block;
  Picked picked;
  for (size_t n = 1; n <= pick; ++n) {
    if (!scan.next_envelope(block, &picked.present, pick > 1)) {
      if (n == 1) {
        scan.fail_none();
      }
      fail_pick(pick, n - 1);
    }
  }
  picked.header = block.header;
  picked.where = block.where;
  ArmorBody body = scan.body_of(block);
  if (!body.skip(CORVANE_HEADER_SIZE)) {
    fail_status(CORVANE_ERR_INVALID);  // the scan decoded a header here
  }
  ByteSource source = ByteSource::of_reader(body, private_text);
  open_picked(picked, source, passphrase, input, output);
  return picked;
}

// Opens the `pick`-th envelope of the input held whole in `text`.
Picked open_held(WipedBuffer &text, size_t pick, PassphraseReader &passphrase,
                 const Input &input, Output &output) {
  const InputEnvelopes found(text);
  const Envelope envelope = found.pick(pick);
  Picked picked{envelope.header(), envelope.message_bytes_present(),
                envelope.where()};
  ByteSource source = ByteSource::of_memory(
      envelope.data() + CORVANE_HEADER_SIZE, envelope.message_bytes_present());
  open_picked(picked, source, passphrase, input, output);
  return picked;
}

// The `pick`-th envelope of a large mail or mailbox, found part by part.
Picked open_in_mail(SearchedInput &in, InputSearch::Shape shape, size_t pick,
                    PassphraseReader &passphrase, Input &input,
                    Output &output) {
  LargeSearch search(in, shape, input);
  LargeEnvelope chosen;
  const size_t n = search.pick(pick, chosen);
  if (n < pick) {
    if (n > 0) {
      fail_pick(pick, n);
    }
    search.fail_none();
  }
  Picked picked{chosen.header, chosen.present, chosen.where};
  if (!chosen.armored) {
    refuse_trailing_bytes(picked.header, chosen.size, describe(chosen.where));
  }
  ArmorBody body(chosen.fd, chosen.block.body, chosen.block.end, false, input);
  if (chosen.armored ? !body.skip(CORVANE_HEADER_SIZE)
                     : lseek(chosen.fd, CORVANE_HEADER_SIZE, SEEK_SET) !=
                           static_cast<off_t>(CORVANE_HEADER_SIZE)) {
    input.fail_read(EIO);
  }
  ByteSource source = chosen.armored
                          ? ByteSource::of_reader(body, chosen.private_fd)
                          : ByteSource::of_private_descriptor(chosen.fd);
  open_picked(picked, source, passphrase, input, output);
  return picked;
}

// Opens the `pick`-th envelope of an input too large to hold.
Picked open_large(SearchedInput &in, size_t pick, PassphraseReader &passphrase,
                  Input &input, Output &output) {
  Picked picked;
  switch (const InputSearch::Shape shape =
              large_shape(in, input, picked.header)) {
    case InputSearch::kBinary: {
      if (pick != 1) {
        fail_pick(pick, 1);
      }
      refuse_trailing_bytes(picked.header, in.size, describe(Location{}));
      if (lseek(in.fd, CORVANE_HEADER_SIZE, SEEK_SET) !=
          static_cast<off_t>(CORVANE_HEADER_SIZE)) {
        input.fail_read(errno);
      }
      picked.present = in.size - CORVANE_HEADER_SIZE;
      ByteSource source = in.private_fd()
                              ? ByteSource::of_private_descriptor(in.fd)
                              : ByteSource::of_descriptor(in.fd);
      open_picked(picked, source, passphrase, input, output);
      return picked;
    }
    case InputSearch::kMail:
    case InputSearch::kMailbox:
      return open_in_mail(in, shape, pick, passphrase, input, output);
    case InputSearch::kText:
      break;
  }
  return open_from_text(in.fd, in.size, in.private_fd(), pick, passphrase,
                        input, output);
}

}  // namespace

int run_open(CommandArgs argv) {
  const Args args(argv, {{"help", 'h', false},
                         {"output", 'o', true},
                         {"passphrase-file", 0, true},
                         {"passphrase-fd", 0, true},
                         {"no-passphrase", 0, false},
                         {"pick", 0, true}});
  if (help_asked(args, kOpenHelp)) {
    return kExitOk;
  }
  const size_t pick = pick_option(args);
  const std::string input_path = args.input();
  PassphraseReader passphrase(args);
  passphrase.read_given(input_path, "the envelope", Prompt::kOnce);
  Input input(input_path);
  Output output(output_path(args), Content::kText, OutputMode::kPrivate);
  output.check(input, "");
  // A passphrase file replaced by the output would be lost.
  output.check_not(passphrase.choice().file, "the passphrase file");

  // A file that is exactly one binary envelope streams from the file, and a
  // binary envelope from a pipe through a spool of its own. A text too
  // large to hold is searched a window at a time -- the file itself, or a
  // spool of what the pipe gave -- and its envelope decoded as it is
  // opened. Any other input (a smaller text, a mail) is read whole and
  // searched.
  Picked picked;
  SearchedInput searched;
  if (pick == 1 && read_exact_binary_header(input, picked.header) &&
      lseek(input.fd(), CORVANE_HEADER_SIZE, SEEK_SET) ==
          static_cast<off_t>(CORVANE_HEADER_SIZE)) {
    picked.present = picked.header.ciphertext_len;
    ByteSource source = ByteSource::of_descriptor(input.fd());
    open_picked(picked, source, passphrase, input, output);
  } else if (!input.id().regular && pick == 1 &&
             spool_binary_envelope(input, searched, picked.header)) {
    picked.present = picked.header.ciphertext_len;
    ByteSource source = ByteSource::of_private_descriptor(searched.raw.fd());
    open_picked(picked, source, passphrase, input, output);
  } else {
    if (!searched.large()) {
      read_for_search(input, searched);
    }
    picked = searched.large()
                 ? open_large(searched, pick, passphrase, input, output)
                 : open_held(searched.held, pick, passphrase, input, output);
  }
  // Authenticated: only now is the message put in place.
  output.commit();
  if ((picked.header.flags & CORVANE_FLAG_PASSPHRASE) == 0) {
    std::fputs(
        "corvane: note: the envelope was sealed without a passphrase; anyone "
        "holding it could open it\n",
        stderr);
  }
  return kExitOk;
}

}  // namespace corvane::cli
