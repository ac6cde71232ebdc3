// SPDX-License-Identifier: Apache-2.0
// corvane open: an envelope in, the authenticated message out.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include "armor/base64.h"
#include "buffers.h"
#include "command_support.h"
#include "commands.h"
#include "corvane.h"
#include "display.h"
#include "envelope_input.h"
#include "failure.h"
#include "files.h"
#include "frontends/file_io.h"
#include "passphrase.h"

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

// The words for a failed opening of the envelope with `header`, of which
// `present` message bytes were there.
[[noreturn]] void fail_opening(corvane_status status,
                               const corvane_envelope_header &header,
                               const Passphrase &passphrase, uint64_t present) {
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
    case CORVANE_ERR_INVALID:
      fail_status(status, "the envelope is truncated: its header announces " +
                              std::to_string(header.ciphertext_len) +
                              " message bytes, " + std::to_string(present) +
                              " are present");
    default:
      fail_status(status);
  }
}

// Opens the envelope of `header`, whose message bytes `source` holds
// (`present` of them), into the output: streamed into its temporary file, or
// written once authenticated when the output is written through.
void open_into(const corvane_envelope_header &header, ByteSource &source,
               uint64_t present, const Passphrase &passphrase, Input &input,
               Output &output) {
  // An output that must wait for the tag (standard output, a pipe) gets
  // the message from a private copy of the ciphertext, not from memory.
  Spool spool;
  const corvane_status status =
      open_to_output(ConstHeaderView(reinterpret_cast<const uint8_t *>(&header),
                                     CORVANE_HEADER_SIZE),
                     source, present, passphrase.c_str(),
                     static_cast<uint64_t>(std::time(nullptr)), output.file(),
                     output.target(), nullptr, &spool);
  if (status == CORVANE_ERR_IO) {
    fail_engine_io(spool, output, input, source.error());
  }
  if (status != CORVANE_OK) {
    fail_opening(status, header, passphrase, present);
  }
}

// Reads a binary envelope from an input that is no regular file (a pipe,
// standard input) into `spool`, a piece at a time: true when the input
// starts with the magic and holds at least the message bytes its header
// announces, which makes it a binary envelope by the search's own rule
// (bytes after it are refused, as there). Otherwise false, with every byte
// read in `read`, for the search of the whole input.
bool spool_binary_envelope(Input &input, Spool &spool,
                           corvane_envelope_header &header, WipedBuffer &read) {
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
    read.append(first, got);
    return false;
  }
  std::memcpy(&header, first, sizeof header);
  if (spool.open() != CORVANE_OK) {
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
    if (spool.write_at(done, piece.data(), n) != CORVANE_OK) {
      fail_spool(spool);
    }
    done += n;
  }
  if (done < header.ciphertext_len) {
    // Shorter than announced: text that starts like an envelope, or a cut
    // one; the search judges all of it, as for any other input.
    read.append(first, sizeof first);
    read.reserve(sizeof first + static_cast<size_t>(done) + 1);
    for (uint64_t at = 0; at < done;) {
      const size_t n =
          static_cast<size_t>(std::min<uint64_t>(piece.size(), done - at));
      if (spool.read_at(at, piece.data(), n) != CORVANE_OK) {
        fail_spool(spool);
      }
      read.append(piece.data(), n);
      at += n;
    }
    return false;
  }
  uint64_t after = 0;
  for (size_t n; (n = read_some(piece.data(), piece.size())) > 0;) {
    after += n;
  }
  refuse_trailing_bytes(header, CORVANE_HEADER_SIZE + done + after,
                        describe(Location{}));
  return true;
}

// What a line of armored text is to the streaming reader: one function, so
// that the armor's own line rules can take its place.
enum class ArmorLine { kBegin, kEnd, kBlank, kOther };

ArmorLine classify_armor_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  if (line.empty()) {
    return ArmorLine::kBlank;
  }
  if (line == CORVANE_ARMOR_BEGIN) {
    return ArmorLine::kBegin;
  }
  return line == CORVANE_ARMOR_END ? ArmorLine::kEnd : ArmorLine::kOther;
}

// The lines of a regular file, read a buffer at a time.
class LineSource {
 public:
  explicit LineSource(int fd) : fd_(fd), buffer_(size_t{1} << 20) {}
  // The next line without its LF; false at the end of the file or when a
  // line is longer than the buffer.
  bool next(std::string_view &line) {
    for (;;) {
      const void *lf =
          std::memchr(buffer_.data() + start_, '\n', end_ - start_);
      if (lf != nullptr) {
        const size_t at = static_cast<const char *>(lf) - buffer_.data();
        line = std::string_view(buffer_.data() + start_, at - start_);
        start_ = at + 1;
        return true;
      }
      std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
      if (end_ == buffer_.size()) {
        return false;
      }
      const ssize_t n =
          ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
      if (n <= 0) {
        if (end_ == 0) {
          return false;
        }
        line = std::string_view(buffer_.data(), end_);  // a last line, no LF
        start_ = end_;
        return true;
      }
      end_ += static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
  std::vector<char> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
};

// An envelope decoded from base64 a piece at a time: its header kept, its
// message bytes written to a spool.
class DecodedEnvelope {
 public:
  explicit DecodedEnvelope(Spool &spool) : spool_(spool) {}
  // Decodes `len` characters (a multiple of 4, of which only the last four
  // of the whole body may end in padding). False when they do not decode
  // or the spool cannot be written.
  bool put_base64(const char *text, size_t len) {
    HeapBytes bytes;
    size_t n = 0;
    const corvane_status status = base64_decode(text, len, &bytes, &n);
    if (status == CORVANE_ERR_NOMEM) {
      fail_status(status);
    }
    if (status != CORVANE_OK) {
      return false;
    }
    size_t used = 0;
    if (decoded_ < sizeof first_) {
      used = std::min<size_t>(n, sizeof first_ - static_cast<size_t>(decoded_));
      std::memcpy(first_ + decoded_, bytes.data(), used);
    }
    if (decoded_ + n > sizeof first_ &&
        spool_.write_at(decoded_ + used - sizeof first_, bytes.data() + used,
                        n - used) != CORVANE_OK) {
      fail_spool(spool_);
    }
    decoded_ += n;
    return true;
  }
  // Whether what was decoded is an envelope by the search's rule (a
  // header's bytes starting with the magic); its header then in `header`.
  bool envelope(corvane_envelope_header &header) const {
    if (decoded_ < sizeof first_ || !starts_with_magic(first_, sizeof first_)) {
      return false;
    }
    std::memcpy(&header, first_, sizeof header);
    return true;
  }
  [[nodiscard]] uint64_t message_bytes() const {
    return decoded_ - sizeof first_;
  }

 private:
  Spool &spool_;
  uint8_t first_[CORVANE_HEADER_SIZE] = {};
  uint64_t decoded_ = 0;
};

// Decodes the armored envelope of a regular file that is only that (it
// starts with the begin marker line, and its body is in the armor's own
// lines of 64 characters) into `spool`, a piece at a time: true then, with
// its header in `header`. False for any other text, which the search reads
// whole from its start.
bool spool_armored_envelope(Input &input, Spool &spool,
                            corvane_envelope_header &header) {
  LineSource lines(input.fd());
  std::string_view line;
  if (!lines.next(line) || classify_armor_line(line) != ArmorLine::kBegin) {
    return false;
  }
  while (lines.next(line) && classify_armor_line(line) == ArmorLine::kOther) {
  }
  if (classify_armor_line(line) != ArmorLine::kBlank) {
    return false;
  }
  if (spool.open() != CORVANE_OK) {
    fail_spool(spool);
  }
  std::string batch;
  DecodedEnvelope sink(spool);
  bool last_seen = false;
  int cr = -1;  // whether body lines end in CR LF; -1 before the first
  const auto flush = [&](size_t keep) {
    const size_t whole = batch.size() - keep;
    if (!sink.put_base64(batch.data(), whole)) {
      return false;
    }
    batch.erase(0, whole);
    return true;
  };
  for (;;) {
    if (!lines.next(line)) {
      return false;
    }
    const ArmorLine kind = classify_armor_line(line);
    if (kind == ArmorLine::kEnd) {
      break;
    }
    const bool has_cr = !line.empty() && line.back() == '\r';
    if (has_cr) {
      line.remove_suffix(1);
    }
    if (kind != ArmorLine::kOther || last_seen || (cr >= 0 && cr != has_cr) ||
        line.size() > 64) {
      return false;
    }
    cr = has_cr;
    // Padding ends the body; any other byte outside the alphabet is refused
    // by the decoder, so that no byte is looked at twice here.
    const void *pad = std::memchr(line.data(), '=', line.size());
    const size_t chars =
        pad == nullptr
            ? line.size()
            : static_cast<size_t>(static_cast<const char *>(pad) - line.data());
    if (chars < line.size() &&
        line.find_first_not_of('=', chars) != std::string_view::npos) {
      return false;
    }
    last_seen = line.size() < 64 || chars < line.size();
    batch.append(line);
    if (batch.size() >= (size_t{1} << 20)) {
      if (!flush(batch.size() % 4)) {
        return false;
      }
    }
  }
  if (batch.size() % 4 != 0 || !flush(0) || !sink.envelope(header)) {
    return false;
  }
  return sink.message_bytes() == uint64_t{header.ciphertext_len};
}

// Text held whole below this size, as every text was; a larger one is read
// a window at a time, so that memory stays bounded at any size.
constexpr uint64_t kHeldTextLen = uint64_t{16} << 20;

// A stretch of a file read a window at a time, for the armor's block rules
// (see locate_armor_block_in). A failed read ends the command.
class FileText {
 public:
  FileText(int fd, uint64_t offset, uint64_t size, const Input &input)
      : fd_(fd),
        offset_(offset),
        size_(size),
        input_(input),
        window_(kWindow) {}

  [[nodiscard]] size_t size() const { return size_; }

  size_t find(size_t from, size_t to, std::string_view needle) {
    for (size_t at = from; to - at >= needle.size();) {
      load(at, needle.size());
      const size_t stop = std::min<size_t>(to, start_ + len_);
      const void *hit = memmem(window_.data() + (at - start_), stop - at,
                               needle.data(), needle.size());
      if (hit != nullptr) {
        return start_ + static_cast<size_t>(static_cast<const char *>(hit) -
                                            window_.data());
      }
      if (stop == to) {
        break;
      }
      at = stop - (needle.size() - 1);  // a needle may straddle two windows
    }
    return std::string_view::npos;
  }

  bool blank(size_t from, size_t to) {
    if (to - from > kWindow / 2) {
      long_line_ = true;  // beyond what a window holds: the caller reads all
      return false;
    }
    load(from, to - from);
    return armor_line_content(
               std::string_view(window_.data() + (from - start_), to - from))
        .empty();
  }

  // Whether a line too long to judge a window at a time was met.
  [[nodiscard]] bool long_line() const { return long_line_; }

  // The `len` bytes at `from` (within one window's length).
  std::string_view bytes(size_t from, size_t len) {
    load(from, len);
    return {window_.data() + (from - start_), len};
  }

 private:
  static constexpr size_t kWindow = size_t{1} << 20;

  // Makes the window hold [at, at + need), reading from `at` if it does not.
  void load(size_t at, size_t need = 1) {
    if (at >= start_ && at + need <= start_ + len_) {
      return;
    }
    start_ = at;
    len_ = static_cast<size_t>(std::min<uint64_t>(kWindow, size_ - at));
    if (!pread_all(fd_, offset_ + at,
                   reinterpret_cast<uint8_t *>(window_.data()), len_)) {
      input_.fail_read(errno == ENODATA ? EIO : errno);
    }
  }

  int fd_;
  uint64_t offset_;
  size_t size_;
  const Input &input_;
  std::vector<char> window_;
  size_t start_ = 0;
  size_t len_ = 0;
  bool long_line_ = false;
};

enum class TextSearch { kFound, kNotFound, kUnsure };

// Decodes the block from a begin marker to the end of the first end marker
// after it, [begin, end) of the file, into `spool` as corvane_dearmor reads
// it: kFound with its header when it holds an envelope.
TextSearch decode_text_block(int fd, size_t begin, size_t end,
                             const Input &input, Spool &spool,
                             corvane_envelope_header &header,
                             uint64_t &present) {
  FileText block(fd, begin, end - begin, input);
  ArmorBlock found;
  const ArmorFault fault = locate_armor_block_in(block, &found);
  if (block.long_line()) {
    return TextSearch::kUnsure;
  }
  if (fault != ArmorFault::kNone) {
    return TextSearch::kNotFound;
  }
  // A zero byte ends the text the reader is given, and so this block.
  for (size_t at = 0; at < found.body;) {
    const size_t n = std::min<size_t>(found.body - at, size_t{1} << 19);
    if (block.bytes(at, n).find('\0') != std::string_view::npos) {
      return TextSearch::kNotFound;
    }
    at += n;
  }
  DecodedEnvelope sink(spool);
  std::string kept;
  kept.reserve(size_t{3} << 19);
  for (size_t at = found.body; at < found.end;) {
    const size_t n = std::min<size_t>(found.end - at, size_t{1} << 19);
    const std::string_view piece = block.bytes(at, n);
    if (piece.find('\0') != std::string_view::npos) {
      return TextSearch::kNotFound;
    }
    const size_t old = kept.size();
    kept.resize(old + n);
    kept.resize(old + copy_base64_chars(piece.data(), n, kept.data() + old));
    at += n;
    // The last characters may be padding: they wait for the end.
    if (kept.size() >= (size_t{1} << 20)) {
      const size_t whole = (kept.size() - 1) / 4 * 4;
      if (!sink.put_base64(kept.data(), whole)) {
        return TextSearch::kNotFound;
      }
      kept.erase(0, whole);
    }
  }
  if (kept.size() % 4 != 0 || !sink.put_base64(kept.data(), kept.size()) ||
      !sink.envelope(header)) {
    return TextSearch::kNotFound;
  }
  present = sink.message_bytes();
  return TextSearch::kFound;
}

// The first envelope of a text too large to hold, found by the search's
// rules for a text (a begin marker followed by another before the next end
// marker starts no block), decoded into `spool`.
TextSearch spool_text_envelope(int fd, uint64_t size, const Input &input,
                               Spool &spool, corvane_envelope_header &header,
                               uint64_t &present) {
  constexpr size_t npos = std::string_view::npos;
  FileText text(fd, 0, size, input);
  size_t marker_end = npos;
  for (size_t at = 0;;) {
    const size_t begin = text.find(at, size, kArmorBegin);
    if (begin == npos) {
      return TextSearch::kNotFound;
    }
    if (marker_end == npos || marker_end < begin) {
      marker_end = text.find(begin + kArmorBegin.size(), size, kArmorEnd);
      if (marker_end == npos) {
        return TextSearch::kNotFound;
      }
    }
    const size_t next =
        text.find(begin + kArmorBegin.size(), marker_end, kArmorBegin);
    if (next != npos) {
      at = next;
      continue;
    }
    const TextSearch result =
        decode_text_block(fd, begin, marker_end + kArmorEnd.size(), input,
                          spool, header, present);
    if (result != TextSearch::kNotFound) {
      return result;
    }
    at = marker_end + kArmorEnd.size();
  }
}

// Whether a text starts as a mail or a mailbox does: a "From " line or a
// header field's name and colon. Such a text is searched part by part.
bool starts_like_mail(std::string_view start) {
  if (start.substr(0, 5) == "From ") {
    return true;
  }
  size_t name = 0;
  while (name < start.size() && start[name] > ' ' && start[name] <= '~' &&
         start[name] != ':') {
    ++name;
  }
  return name > 0 && name < start.size() && start[name] == ':';
}

// Reads all `size` bytes of the spool `fd` into `out`.
void read_spooled(const Spool &spool, uint64_t size, WipedBuffer &out) {
  out.reserve(static_cast<size_t>(size) + 1);
  std::vector<uint8_t> piece(size_t{1} << 20);
  for (uint64_t at = 0; at < size;) {
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
    const ssize_t got =
        pread(spool.fd(), piece.data(), n, static_cast<off_t>(at));
    if (got <= 0) {
      fail_spool(spool);
    }
    out.append(piece.data(), static_cast<size_t>(got));
    at += static_cast<uint64_t>(got);
  }
}

// Copies what is left of a pipe, after the `held` bytes read of it, into
// `raw`: the text is then searched from there. Returns its length.
uint64_t spool_rest(Input &input, const WipedBuffer &held, Spool &raw) {
  if (raw.open() != CORVANE_OK ||
      raw.write_at(0, held.data(), held.size()) != CORVANE_OK) {
    fail_spool(raw);
  }
  ByteSource source = ByteSource::of_descriptor(input.fd());
  std::vector<uint8_t> piece(size_t{1} << 20);
  uint64_t size = held.size();
  for (;;) {
    size_t got = 0;
    if (source.read_up_to(piece.data(), piece.size(), &got) != CORVANE_OK) {
      input.fail_read(source.error());
    }
    if (got == 0) {
      return size;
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

// Reads a pipe into `held`, after what it holds, up to kHeldTextLen bytes:
// false when the pipe ended there. Otherwise true, with all of it copied
// to `raw`, `size` bytes.
bool hold_or_spool(Input &input, WipedBuffer &held, Spool &raw,
                   uint64_t &size) {
  ByteSource source = ByteSource::of_descriptor(input.fd());
  std::vector<uint8_t> piece(size_t{1} << 20);
  while (held.size() <= kHeldTextLen) {
    size_t got = 0;
    if (source.read_up_to(piece.data(), piece.size(), &got) != CORVANE_OK) {
      input.fail_read(source.error());
    }
    if (got == 0) {
      return false;
    }
    held.append(piece.data(), got);
  }
  size = spool_rest(input, held, raw);
  return true;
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

  // A file that is exactly one binary envelope streams from the file; any
  // other input (a pipe, armored text, a mail) is read whole and searched.
  // A binary envelope file holds one envelope: any other --pick is refused
  // on the searching path.
  // A binary envelope from a pipe, and a file that is one armored envelope,
  // stream through a spool of their own.
  corvane_envelope_header header;
  Spool piped;
  WipedBuffer text;
  if (pick == 1 && read_exact_binary_header(input, header) &&
      lseek(input.fd(), CORVANE_HEADER_SIZE, SEEK_SET) ==
          static_cast<off_t>(CORVANE_HEADER_SIZE)) {
    get_open_passphrase(header, passphrase);
    ByteSource source = ByteSource::of_descriptor(input.fd());
    open_into(header, source, header.ciphertext_len, passphrase.passphrase(),
              input, output);
  } else if (pick == 1 &&
             (input.id().regular
                  ? spool_armored_envelope(input, piped, header)
                  : spool_binary_envelope(input, piped, header, text))) {
    get_open_passphrase(header, passphrase);
    ByteSource source = ByteSource::of_private_descriptor(piped.fd());
    open_into(header, source, header.ciphertext_len, passphrase.passphrase(),
              input, output);
  } else {
    // An armored text that is not only that is read again from its start.
    if (input.id().regular && lseek(input.fd(), 0, SEEK_SET) != 0) {
      fail(kExitIo,
           input.name() + " could not be read: " + std::strerror(errno));
    }
    // A text too large to hold is searched a window at a time: the file
    // itself, or a spool of what the pipe gave. A mail is walked part by
    // part, whole, up to the size from which the search reads it as text.
    Spool raw;
    WipedBuffer spooled;
    WipedBuffer *whole = &text;
    bool opened = false;
    int fd = -1;
    uint64_t size = 0;
    struct stat st;
    if (pick != 1) {
    } else if (input.id().regular) {
      if (fstat(input.fd(), &st) == 0 &&
          static_cast<uint64_t>(st.st_size) > kHeldTextLen) {
        fd = input.fd();
        size = static_cast<uint64_t>(st.st_size);
      }
    } else if (hold_or_spool(input, text, raw, size)) {
      fd = raw.fd();
    }
    if (fd >= 0) {
      FileText start(fd, 0, size, input);
      const std::string_view first =
          start.bytes(0, static_cast<size_t>(std::min<uint64_t>(size, 4096)));
      const bool as_text =
          !starts_with_magic(reinterpret_cast<const uint8_t *>(first.data()),
                             first.size()) &&
          (size > kMaxMailSearchLen || !starts_like_mail(first));
      if (as_text && piped.fd() < 0 && piped.open() != CORVANE_OK) {
        fail_spool(piped);
      }
      uint64_t present = 0;
      if (as_text && spool_text_envelope(fd, size, input, piped, header,
                                         present) == TextSearch::kFound) {
        get_open_passphrase(header, passphrase);
        ByteSource source = ByteSource::of_private_descriptor(piped.fd());
        open_into(header, source, present, passphrase.passphrase(), input,
                  output);
        opened = true;
      } else if (fd == raw.fd()) {
        // Nothing found this way: the whole text is searched, for its words.
        read_spooled(raw, size, spooled);
        whole = &spooled;
      }
    }
    if (!opened) {
      if (whole == &text) {
        read_input(input, text);
      }
      const InputEnvelopes found(*whole);
      const Envelope envelope = found.pick(pick);
      header = envelope.header();
      get_open_passphrase(header, passphrase);
      ByteSource source =
          ByteSource::of_memory(envelope.data() + CORVANE_HEADER_SIZE,
                                envelope.message_bytes_present());
      open_into(envelope.header(), source, envelope.message_bytes_present(),
                passphrase.passphrase(), input, output);
    }
  }
  // Authenticated: only now is the message put in place.
  output.commit();
  if ((header.flags & CORVANE_FLAG_PASSPHRASE) == 0) {
    std::fputs(
        "corvane: note: the envelope was sealed without a passphrase; anyone "
        "holding it could open it\n",
        stderr);
  }
  return kExitOk;
}

}  // namespace corvane::cli
