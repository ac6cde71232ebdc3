// SPDX-License-Identifier: Apache-2.0
// Armored envelopes in a text too large to hold, found and decoded a window
// at a time by the rules the search of a text held whole applies.
#ifndef CORVANE_CLI_TEXT_SCAN_H_
#define CORVANE_CLI_TEXT_SCAN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "armor/armor_lines.h"
#include "armor/armor_reader.h"
#include "core/heap.h"
#include "corvane.h"
#include "frontends/file_io.h"
#include "frontends/spool.h"
#include "mail.h"
#include "read_failure.h"

namespace corvane::cli {

// Where a text's bytes lie: from `offset` of the file `fd` on, or (`memory`
// not null) in memory, which is just another file to the search.
struct TextSource {
  int fd = -1;
  uint64_t offset = 0;
  const uint8_t *memory = nullptr;

  // The source from `at` on.
  [[nodiscard]] TextSource from(uint64_t at) const {
    return memory != nullptr ? TextSource{-1, 0, memory + at}
                             : TextSource{fd, offset + at, nullptr};
  }
  // Reads the `len` bytes at `at`; a failed read ends the command.
  void read(uint64_t at, uint8_t *out, size_t len,
            const ReadFailure &input) const;
};

// A stretch of a file read through one pread window, no longer than the
// stretch: what the text search, the mail walk and a block's head read
// through, with the armor's block rules (see locate_armor_block_in). A
// failed read ends the command.
class FileText {
 public:
  FileText(TextSource source, uint64_t size, const ReadFailure &input);
  FileText(int fd, uint64_t offset, uint64_t size, const ReadFailure &input)
      : FileText(TextSource{fd, offset, nullptr}, size, input) {}

  [[nodiscard]] size_t size() const { return size_; }
  // Where `needle` first lies wholly within [from, to), or npos.
  size_t find(size_t from, size_t to, std::string_view needle);
  // Whether the line [from, to) holds nothing but prefix bytes and trailing
  // blanks; a line longer than a window never does unless it is all such
  // bytes, which is looked at a window at a time.
  bool blank(size_t from, size_t to);
  // The `len` bytes at `from` (at most a window's length).
  std::string_view bytes(size_t from, size_t len);
  // Copies the `len` bytes at `from` (any length within the text) to `out`.
  void copy(size_t from, uint8_t *out, size_t len);
  // The LFs in [from, to).
  size_t count_lines(size_t from, size_t to);

  // The fuzz build sets a small window, so that its inputs reach the
  // windows' edges.
#ifdef CORVANE_SEARCH_WINDOW
  static constexpr size_t kWindow = CORVANE_SEARCH_WINDOW;
#else
  static constexpr size_t kWindow = size_t{1} << 20;
#endif

 private:
  void load(size_t at, size_t need);

  TextSource source_;
  size_t size_;
  const ReadFailure &input_;
  HeapText window_;   // a file's bytes read; none for memory
  const char *view_;  // the window's bytes, or the memory
  size_t start_ = 0;
  size_t len_ = 0;
};

// The bytes the body of a file's armored block decodes to, made as they
// are read by the armor's one decoder (ArmorBodyDecoder), in windows that
// start at 32 lines and double up to FileText::kWindow. The body is [body,
// end), or, with `to_marker`, runs from `body` to the first end marker before
// `end`, found as it is read. A body that turns out not to decode -- kept
// characters no multiple of 4; and with `to_marker` a zero byte, a begin marker
// or no end marker, which the block's exact search then judges (unsure()) --
// ends early with CORVANE_ERR_IO and failed() set.
class ArmorBody : public ByteReader {
 public:
  // With `no_lf_lf`, an LF LF in the body makes it unsure too.
  ArmorBody(TextSource source, uint64_t body, uint64_t end, bool to_marker,
            const ReadFailure &input, bool no_lf_lf = false);
  ArmorBody(int fd, uint64_t body, uint64_t end, bool to_marker,
            const ReadFailure &input, bool no_lf_lf = false)
      : ArmorBody(TextSource{fd, 0, nullptr}, body, end, to_marker, input,
                  no_lf_lf) {}

  corvane_status read_up_to(uint8_t *out, size_t len, size_t *got) override;
  // Back to the first byte after those skip() passed over.
  bool rewind() override;
  // Reads the body to its end: CORVANE_ERR_IO when it does not decode.
  corvane_status finish() override;
  // Reads from the `n`-th decoded byte on, now and after a rewind(): false
  // when the body does not hold that many.
  bool skip(uint64_t n);

  // Whether the body did not decode; only known once it was read to its
  // end.
  [[nodiscard]] bool failed() const { return failed_; }
  // Whether, read up to a marker, it met what only the exact search of its
  // block can judge.
  [[nodiscard]] bool unsure() const { return unsure_; }
  // Where the body ended: the end marker's offset, once read to it.
  [[nodiscard]] uint64_t end() const { return end_; }
  // Reads the rest, to learn whether it decodes: the bytes it decodes to
  // (all of them, counted from the first) in `*decoded`, the base64
  // characters kept in `*kept`, and (when not null) their SHA-256 in
  // `digest`. False when it does not decode.
  bool measure(uint64_t *decoded, uint64_t *kept, uint8_t *digest = nullptr);

 private:
  bool refill();
  void reserve(size_t lines);
  [[nodiscard]] size_t cut_at_marker(size_t n);

  TextSource source_;
  uint64_t body_;
  uint64_t limit_;
  uint64_t end_;
  bool to_marker_;
  bool no_lf_lf_;
  bool last_lf_;  // the byte before the next window is an LF
  const ReadFailure &input_;
  uint64_t pos_;
  size_t stride_ = 0;  // 65 or 66 when the body's first line is whole
  size_t lines_ = 0;   // the lines of 66 characters the buffers hold
  HeapText text_;
  HeapBytes out_;
  size_t out_at_ = 0;
  size_t out_len_ = 0;
  ArmorBodyDecoder decoder_;
  uint64_t decoded_ = 0;
  uint64_t skip_ = 0;
  bool failed_ = false;
  bool unsure_ = false;
};

// Where a needle next lies in a text, for searches whose starts only move
// on: what one search learnt spares the next, so that a text is read a
// bounded number of times however its markers are strewn.
class NextHit {
 public:
  explicit NextHit(std::string_view needle) : needle_(needle) {}
  // As text.find(from, to, needle).
  size_t find(FileText &text, size_t from, size_t to);

 private:
  std::string_view needle_;
  size_t from_ = 0;
  size_t scanned_to_ = 0;  // no hit starts in [from_, scanned_to_ - len + 1)
  size_t hit_ = std::string_view::npos;  // the first at or after from_
};

// The SHA-256 of an envelope seen.
using Digest = std::array<uint8_t, 32>;
struct DigestHash {
  size_t operator()(const Digest &digest) const {
    size_t h = 0;
    std::memcpy(&h, digest.data(), sizeof h);  // already uniform
    return h;
  }
};
// The envelopes seen, to list each once.
using Digests = std::unordered_set<Digest, DigestHash>;

// One armored block of a text whose body starts with an envelope's header.
struct TextBlock {
  corvane_envelope_header header;
  uint64_t begin = 0;  // the begin marker, from the text's start
  uint64_t body = 0;   // the body [body, end)
  uint64_t end = 0;    // 0 while the end marker is still to be found
  bool crlf = false;   // its body follows a CR LF CR LF, no LF LF before
  Location where;      // the begin marker's line
  // What its body decodes to, once read through (next_envelope with `once`,
  // first_decoded_block): the bytes' count and their SHA-256.
  uint64_t decoded_len = 0;
  Digest digest{};
};

// Decodes the body of `block`, which a scan of the text at the start of
// `fd` read through, into `copy` (open, written from its start) and says
// whether it still decodes to what the scan judged (its decoded_len bytes of
// SHA-256 digest): false when the text changed since, or when `copy` could
// not be written (copy.failed()). A failed read ends the command.
bool copy_judged_body(int fd, const TextBlock &block, Spool &copy,
                      const ReadFailure &input);

// The armored blocks of the `size` bytes at `offset` of `fd` that start
// with an envelope's header, in order, by the rules of the search of a text
// held whole (a begin marker followed by another before the next end marker
// starts no block); a block is an envelope once its body also decodes to
// its end. A block laid out as the armor's writer lays it out is read once:
// its end marker is found as its body is decoded. Failed reads end the
// command.
class TextScan {
 public:
  TextScan(TextSource source, uint64_t size, const ReadFailure &input,
           Location base = {});
  TextScan(int fd, uint64_t offset, uint64_t size, const ReadFailure &input,
           Location base = {})
      : TextScan(TextSource{fd, offset, nullptr}, size, input,
                 std::move(base)) {}
  TextScan(const TextScan &) = delete;
  TextScan &operator=(const TextScan &) = delete;

  // The next block; false when none is left.
  bool next(TextBlock &out);
  // The reader of the block's body.
  [[nodiscard]] ArmorBody body_of(const TextBlock &block) const;
  // Says how the body of `block`, read to its end (ArmorBody::measure),
  // turned out: true when it is an envelope. Otherwise the scan goes on
  // after it, or searches it again by the exact rules.
  bool judge(const TextBlock &block, const ArmorBody &body, uint64_t kept);
  // The next block that is an envelope, read through, and the message bytes
  // it holds; blocks seen before (the same decoded bytes) are skipped when
  // `once`.
  bool next_envelope(TextBlock &out, uint64_t *present, bool once);

  // Lists an envelope once across this scan and others that share `seen`
  // (the parts of one message).
  void share_seen(Digests &seen) { seen_ = &seen; }
  // Whether a block that holds no envelope was met.
  [[nodiscard]] bool damage_noted() const { return damage_noted_; }

  // Why the first block met that holds no envelope holds none, in the
  // words of damaged_block_cause; empty when there is none or it decodes
  // to at least a header's bytes.
  [[nodiscard]] const std::string &damaged() const { return damaged_; }
  // Ends the command for a text in which no envelope was found, in the
  // words used for a text held whole.
  [[noreturn]] void fail_none();
  // The words of fail_none() for a text whose blocks are all whole: those
  // for its first block.
  [[noreturn]] void fail_first_block();
  // Whether the text holds a begin marker anywhere.
  [[nodiscard]] bool marker_in_text();
  // The first block met, when it holds no envelope but decodes all the
  // same (to fewer bytes than a header, or to bytes of another kind).
  [[nodiscard]] bool first_decoded_block(TextBlock &out) const {
    out = first_decoded_;
    return first_decoded_.end != 0;
  }
  // Whether the text's first armored block decodes, as corvane_dearmor reads
  // the text from its first begin marker (to no envelope, when none was
  // found).
  [[nodiscard]] bool first_block_decodes();

 private:
  bool next_exact(size_t begin, TextBlock &out);
  bool quick_block(size_t begin, TextBlock &out);
  bool read_header(TextBlock &out);
  void reject(const TextBlock &block, const ArmorBody &body, uint64_t kept);
  [[nodiscard]] std::string block_words(FileText &block, const Location &where);
  void note_damage(std::string cause);
  [[nodiscard]] Location at_line(uint64_t begin);

  TextSource source_;
  const ReadFailure &input_;
  Location base_;
  FileText text_;
  size_t at_ = 0;
  size_t marker_end_;
  bool exact_ = false;  // the block at at_ is searched by the exact rules
  size_t lines_counted_to_ = 0;
  size_t line_ = 1;
  bool damage_noted_ = false;
  TextBlock first_decoded_;
  std::string damaged_;
  NextHit lf_lf_{"\n\n"};
  NextHit crlf_crlf_{"\r\n\r\n"};
  NextHit next_begin_{kArmorBegin};
  NextHit next_end_{kArmorEnd};
  NextHit next_zero_{std::string_view("\0", 1)};
  Digests own_seen_;
  Digests *seen_ = &own_seen_;
};

}  // namespace corvane::cli

#endif  // CORVANE_CLI_TEXT_SCAN_H_
