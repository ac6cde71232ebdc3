// SPDX-License-Identifier: Apache-2.0
// Armored envelopes found and decoded in a text a window at a time.
#include "text_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "armor/armor_lines.h"
#include "armor/armor_reader.h"
#include "armor/base64.h"
#include "core/thread_state.h"
#include "failure.h"

namespace corvane::cli {

void TextSource::read(uint64_t at, uint8_t *out, size_t len,
                      const ReadFailure &input) const {
  if (memory != nullptr) {
    std::memcpy(out, memory + at, len);
  } else if (!pread_all(fd, offset + at, out, len)) {
    input.fail_read(errno == ENODATA ? EIO : errno);
  }
}

FileText::FileText(TextSource source, uint64_t size, const ReadFailure &input)
    : source_(source),
      size_(static_cast<size_t>(size)),
      input_(input),
      // No longer than the text: a scan makes one for each block it reads,
      // and most blocks are small. Not cleared, for the same reason.
      window_(source.memory != nullptr
                  ? HeapText()
                  : allocate_text(static_cast<size_t>(std::max<uint64_t>(
                        1, std::min<uint64_t>(kWindow, size))))),
      view_(source.memory != nullptr
                ? reinterpret_cast<const char *>(source.memory)
                : window_.data()) {
  if (source.memory != nullptr) {
    len_ = size_;  // all of it is in view
  } else if (!window_) {
    throw std::bad_alloc();
  }
}

size_t FileText::find(size_t from, size_t to, std::string_view needle) {
  for (size_t at = from; to > at && to - at >= needle.size();) {
    load(at, needle.size());
    const size_t stop = std::min<size_t>(to, start_ + len_);
    const void *hit =
        memmem(view_ + (at - start_), stop - at, needle.data(), needle.size());
    if (hit != nullptr) {
      return start_ +
             static_cast<size_t>(static_cast<const char *>(hit) - view_);
    }
    if (stop == to) {
      break;
    }
    at = stop - (needle.size() - 1);  // a needle may straddle two windows
  }
  return std::string_view::npos;
}

bool FileText::blank(size_t from, size_t to) {
  // armor_line_content() is empty for [ \t>]*[ \t\r]*, and only then.
  bool trailing = false;
  for (size_t at = from; at < to;) {
    const std::string_view piece = bytes(at, std::min(to - at, kWindow));
    for (const char c : piece) {
      if (c == '\r') {
        trailing = true;
      } else if (c == '>' ? trailing : !(c == ' ' || c == '\t')) {
        return false;
      }
    }
    at += piece.size();
  }
  return true;
}

std::string_view FileText::bytes(size_t from, size_t len) {
  load(from, len);
  return {view_ + (from - start_), len};
}

void FileText::copy(size_t from, uint8_t *out, size_t len) {
  for (size_t done = 0; done < len;) {
    const std::string_view piece =
        bytes(from + done, std::min(len - done, kWindow));
    std::memcpy(out + done, piece.data(), piece.size());
    done += piece.size();
  }
}

size_t FileText::count_lines(size_t from, size_t to) {
  size_t lines = 0;
  for (size_t at = from; at < to;) {
    const std::string_view piece = bytes(at, std::min(to - at, kWindow));
    lines += static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n'));
    at += piece.size();
  }
  return lines;
}

// Makes the window hold [at, at + need), reading from `at` if it does not.
void FileText::load(size_t at, size_t need) {
  if (at >= start_ && at + need <= start_ + len_) {
    return;
  }
  start_ = at;
  len_ = std::min(window_.size(), size_ - at);
  source_.read(at, reinterpret_cast<uint8_t *>(window_.data()), len_, input_);
}

namespace {

// Whole lines of 64 characters read a window at a time: the windows then
// start at a line's start, so that they decode without looking at each
// character on its own.
constexpr size_t kWindowLines = FileText::kWindow / 66;
static_assert(kWindowLines > 0);
// The lines of a body's first window: a small envelope's whole body.
constexpr size_t kFirstLines = std::min<size_t>(32, kWindowLines);

}  // namespace

ArmorBody::ArmorBody(TextSource source, uint64_t body, uint64_t end,
                     bool to_marker, const ReadFailure &input, bool no_lf_lf)
    : source_(source),
      body_(body),
      limit_(end),
      end_(end),
      to_marker_(to_marker),
      no_lf_lf_(no_lf_lf),
      last_lf_(no_lf_lf),
      input_(input),
      pos_(body) {}

// Makes the buffers hold a window of `lines` lines of 66 characters.
void ArmorBody::reserve(size_t lines) {
  if (lines <= lines_) {
    return;
  }
  text_ = allocate_text(lines * 66);
  out_ = allocate_bytes(ArmorBodyDecoder::max_out(lines * 66));
  if (!text_ || !out_) {
    throw std::bad_alloc();
  }
  lines_ = lines;
}

bool ArmorBody::rewind() {
  pos_ = body_;
  end_ = limit_;
  out_at_ = out_len_ = 0;
  decoder_.start(stride_);
  decoded_ = 0;
  failed_ = unsure_ = false;
  last_lf_ = no_lf_lf_;  // the separator before the body ends in LF
  uint8_t skipped[256];
  for (uint64_t left = skip_; left > 0;) {
    size_t got = 0;
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(left, sizeof skipped));
    if (read_up_to(skipped, n, &got) != CORVANE_OK || got != n) {
      return false;
    }
    left -= n;
  }
  return true;
}

bool ArmorBody::skip(uint64_t n) {
  skip_ = n;
  return rewind();
}

corvane_status ArmorBody::read_up_to(uint8_t *out, size_t len, size_t *got) {
  size_t done = 0;
  while (done < len) {
    if (out_at_ == out_len_ && !refill()) {
      break;
    }
    const size_t n = std::min(len - done, out_len_ - out_at_);
    std::memcpy(out + done, out_.data() + out_at_, n);
    out_at_ += n;
    done += n;
  }
  *got = done;
  if (failed_) {
    errno = EINVAL;
    return CORVANE_ERR_IO;
  }
  return CORVANE_OK;
}

// Of the `n` bytes just read into text_ at pos_, those before the end
// marker (which sets end_) or before a marker that the next window must
// show whole. Base64 text holds no '-', so only a dash is looked at.
size_t ArmorBody::cut_at_marker(size_t n) {
  const char *const text = text_.data();
  for (const char *dash = static_cast<const char *>(std::memchr(text, '-', n));
       dash != nullptr; dash = static_cast<const char *>(std::memchr(
                            dash + 1, '-', n - (dash + 1 - text)))) {
    const size_t at = static_cast<size_t>(dash - text);
    const std::string_view rest(dash, n - at);
    if (rest.size() < kArmorBegin.size() && pos_ + n < end_) {
      return at;  // judged with the window that starts here
    }
    if (rest.starts_with(kArmorEnd)) {
      end_ = pos_ + at;
      return at;
    }
    if (rest.starts_with(kArmorBegin)) {
      unsure_ = failed_ = true;  // perhaps no block at all
      return at;
    }
  }
  return n;
}

// Decodes the next window into out_, the last group of the kept characters
// held back until the body's end says whether it is padded; perhaps
// nothing, for a window of other bytes. False at the end (or once the body
// proved not to decode).
bool ArmorBody::refill() {
  out_at_ = out_len_ = 0;
  if (failed_) {
    return false;
  }
  if (pos_ == end_) {
    if (to_marker_ && end_ == limit_) {
      unsure_ = failed_ = true;  // the text ended before any end marker
      return false;
    }
    if (decoder_.finish(out_.data(), &out_len_) != CORVANE_OK) {
      failed_ = true;
      return false;
    }
    decoded_ += out_len_;
    return out_len_ > 0;
  }
  if (pos_ == body_ && end_ - body_ > 65) {
    char first[66];
    source_.read(body_, reinterpret_cast<uint8_t *>(first), 66, input_);
    stride_ = ArmorBodyDecoder::line_stride(first, end_ - body_);
    decoder_.start(stride_);
  }
  // The first window fits a small block; each next one is twice the last,
  // so that a block costs reads and buffers in proportion to its length.
  reserve(lines_ == 0 ? kFirstLines : std::min(2 * lines_, kWindowLines));
  const size_t window = lines_ * (stride_ != 0 ? stride_ : 66);
  size_t n = static_cast<size_t>(std::min<uint64_t>(window, end_ - pos_));
  source_.read(pos_, reinterpret_cast<uint8_t *>(text_.data()), n, input_);
  if (to_marker_) {
    n = cut_at_marker(n);
  }
  if (no_lf_lf_ && n > 0 &&
      ((last_lf_ && text_[0] == '\n') ||
       memmem(text_.data(), n, "\n\n", 2) != nullptr)) {
    unsure_ = failed_ = true;  // the block's body starts there instead
  }
  last_lf_ = n > 0 && text_[n - 1] == '\n';
  pos_ += n;
  if (std::memchr(text_.data(), '\0', n) != nullptr) {
    // The text the reader is given ends there; its block, if any, is
    // judged by the exact search.
    unsure_ = to_marker_;
    failed_ = true;
  }
  if (failed_) {
    return false;
  }
  const corvane_status status =
      decoder_.feed(text_.data(), n, out_.data(), &out_len_);
  if (status == CORVANE_ERR_NOMEM) {
    throw std::bad_alloc();
  }
  if (status != CORVANE_OK) {
    failed_ = true;
    return false;
  }
  decoded_ += out_len_;
  return true;
}

corvane_status ArmorBody::finish() {
  uint64_t decoded = 0;
  uint64_t kept = 0;
  return measure(&decoded, &kept) ? CORVANE_OK : CORVANE_ERR_IO;
}

bool ArmorBody::measure(uint64_t *decoded, uint64_t *kept, uint8_t *digest) {
  std::optional<DigestLease> hash;
  if (digest != nullptr) {
    hash.emplace();
  }
  const auto hash_out = [&] {
    if (hash && (!hash->valid() ||
                 !hash->update(out_.data() + out_at_, out_len_ - out_at_))) {
      hash->spoil();
      throw std::bad_alloc();
    }
    out_at_ = out_len_;
  };
  hash_out();
  while (refill()) {
    hash_out();
  }
  if (hash && !hash->final(digest)) {
    hash->spoil();
    throw std::bad_alloc();
  }
  *decoded = decoded_;
  *kept = decoder_.kept();
  return !failed_;
}

TextScan::TextScan(TextSource source, uint64_t size, const ReadFailure &input,
                   Location base)
    : source_(source),
      input_(input),
      base_(std::move(base)),
      text_(source, size, input),
      marker_end_(std::string_view::npos) {}

Location TextScan::at_line(uint64_t begin) {
  if (begin < lines_counted_to_) {  // a block searched again
    line_ = 1;
    lines_counted_to_ = 0;
  }
  line_ += text_.count_lines(lines_counted_to_, begin);
  lines_counted_to_ = begin;
  Location where = base_;
  where.line = line_;
  return where;
}

void TextScan::note_damage(std::string cause) {
  if (!damage_noted_) {
    damage_noted_ = true;
    damaged_ = std::move(cause);
  }
}

ArmorBody TextScan::body_of(const TextBlock &block) const {
  // A block whose end is still to be found is read up to its end marker.
  const bool to_marker = block.end == 0;
  return {source_,   block.body, to_marker ? text_.size() : block.end,
          to_marker, input_,     to_marker && block.crlf};
}

size_t NextHit::find(FileText &text, size_t from, size_t to) {
  constexpr size_t npos = std::string_view::npos;
  if (from < from_ || (hit_ != npos && hit_ < from)) {
    from_ = from;  // behind what is known, or past the hit known
    hit_ = npos;
    scanned_to_ = from;
  }
  if (hit_ == npos && scanned_to_ < to) {
    // None lies wholly within [from_, scanned_to_): one may end past it.
    const size_t start = std::max(
        from, scanned_to_ - std::min(scanned_to_ - from_, needle_.size() - 1));
    hit_ = text.find(start, to, needle_);
    scanned_to_ = to;
  }
  return hit_ != npos && hit_ + needle_.size() <= to ? hit_ : npos;
}

namespace {

// The most a block's head (its marker and readable lines) takes for the
// quick search: far more than the armor's writer ever writes.
constexpr size_t kQuickHeadLen = size_t{64} << 10;

}  // namespace

// The block at `begin` when its head is as the armor's writer writes it: an
// LF LF within kQuickHeadLen before which no other marker lies, which makes
// the body start after it by the exact rules too, whatever the end marker.
bool TextScan::quick_block(size_t begin, TextBlock &out) {
  constexpr size_t npos = std::string_view::npos;
  const size_t limit = std::min(text_.size(), begin + kQuickHeadLen);
  size_t separator = lf_lf_.find(text_, begin, limit);
  size_t separator_len = 2;
  // A CR LF CR LF counts only where no LF LF comes before the end marker,
  // which the body's reader then watches for.
  out.crlf = separator == npos;
  if (out.crlf) {
    separator = crlf_crlf_.find(text_, begin, limit);
    separator_len = 4;
  }
  if (separator == npos ||
      next_begin_.find(text_, begin + 1, separator) != npos ||
      next_end_.find(text_, begin, separator) != npos ||
      next_zero_.find(text_, begin, separator) != npos) {
    return false;
  }
  out.begin = begin;
  out.body = separator + separator_len;
  out.end = 0;
  out.where = at_line(begin);
  return true;
}

// The block at `begin` by the exact rules, its end marker found first.
bool TextScan::next_exact(size_t begin, TextBlock &out) {
  constexpr size_t npos = std::string_view::npos;
  const size_t size = text_.size();
  if (marker_end_ == npos || marker_end_ < begin) {
    marker_end_ = text_.find(begin + kArmorBegin.size(), size, kArmorEnd);
    if (marker_end_ == npos) {
      if (!damage_noted_) {
        FileText rest(source_.from(begin), size - begin, input_);
        note_damage(block_words(rest, at_line(begin)));
      }
      at_ = npos;
      return false;
    }
  }
  const size_t next =
      text_.find(begin + kArmorBegin.size(), marker_end_, kArmorBegin);
  if (next != npos) {
    at_ = next;
    return false;
  }
  const size_t end = marker_end_ + kArmorEnd.size();
  at_ = end;
  exact_ = false;
  const Location where = at_line(begin);
  // The block as the reader is given it: a zero byte ends the text.
  FileText block(source_.from(begin), end - begin, input_);
  ArmorBlock found;
  if (locate_armor_block_in(block, &found) != ArmorFault::kNone ||
      block.find(0, end - begin, std::string_view("\0", 1)) != npos) {
    if (!damage_noted_) {
      note_damage(block_words(block, where));
    }
    return false;
  }
  out.begin = begin;
  out.body = begin + found.body;
  out.end = begin + found.end;
  out.crlf = false;
  out.where = where;
  return true;
}

namespace {

// The base64 characters the reader keeps from [from, to) of `text`, and the
// bytes they decode to (when they are a multiple of 4).
struct Kept {
  uint64_t chars = 0;
  uint64_t decoded = 0;
};

Kept count_kept(FileText &text, size_t from, size_t to) {
  std::vector<char> kept_chars(FileText::kWindow);
  Kept kept;
  char last[2] = {0, 0};
  for (size_t at = from; at < to;) {
    const std::string_view piece =
        text.bytes(at, std::min(to - at, FileText::kWindow));
    const size_t n =
        copy_base64_chars(piece.data(), piece.size(), kept_chars.data());
    for (size_t i = n >= 2 ? n - 2 : 0; i < n; ++i) {
      last[0] = last[1];
      last[1] = kept_chars[i];
    }
    kept.chars += n;
    at += piece.size();
  }
  kept.decoded = kept.chars / 4 * 3 - (last[0] == '=') - (last[1] == '=');
  return kept;
}

// The words for the block `block` (from its begin marker) whose body
// [body, end) keeps `kept` characters, no multiple of 4.
std::string undecodable_words(FileText &block, size_t body, size_t end,
                              const Location &where, uint64_t kept) {
  StrayArmorChar stray;
  for (size_t at = body; at < end && !stray.found();) {
    const std::string_view piece =
        block.bytes(at, std::min(end - at, FileText::kWindow));
    stray.feed(piece);
    at += piece.size();
  }
  return undecodable_block_words(where, kept, stray,
                                 where.line + block.count_lines(0, body));
}

}  // namespace

// Why `block` -- from a begin marker to the first end marker after it, or
// to the end of the text -- holds no envelope, as the search of a text held
// whole words it (zero bytes in it taken as any other byte); "" when it
// decodes to at least a header's bytes.
std::string TextScan::block_words(FileText &block, const Location &where) {
  ArmorBlock found;
  const std::string at = "the armored block at " + describe(where);
  switch (locate_armor_block_in(block, &found)) {
    case ArmorFault::kNoEndMarker:
      return at + " has no end marker";
    case ArmorFault::kNoBlankLine:
      return at + " has no empty line between its header lines and its body";
    case ArmorFault::kNone:
      break;
    default:
      return "";
  }
  const Kept kept = count_kept(block, found.body, found.end);
  if (kept.chars % 4 != 0) {
    return undecodable_words(block, found.body, found.end, where, kept.chars);
  }
  if (kept.decoded < CORVANE_HEADER_SIZE) {
    return at + " is too short for an envelope header (" +
           std::to_string(kept.decoded) + " bytes, at least " +
           std::to_string(CORVANE_HEADER_SIZE) + " needed)";
  }
  return "";
}

bool TextScan::first_block_decodes() {
  // As corvane_dearmor reads the text from its first begin marker, which a
  // zero byte ends.
  constexpr size_t npos = std::string_view::npos;
  const size_t begin = text_.find(0, text_.size(), kArmorBegin);
  if (begin == npos) {
    return false;
  }
  const size_t zero =
      text_.find(begin, text_.size(), std::string_view("\0", 1));
  const size_t end = zero == npos ? text_.size() : zero;
  FileText block(source_.from(begin), end - begin, input_);
  ArmorBlock found;
  return locate_armor_block_in(block, &found) == ArmorFault::kNone &&
         count_kept(block, found.body, found.end).chars % 4 == 0;
}

// Whether the block's body starts with an envelope's header, read into
// `out`; otherwise the block is judged, and the scan goes on.
bool TextScan::read_header(TextBlock &out) {
  ArmorBody body = body_of(out);
  uint8_t first[CORVANE_HEADER_SIZE];
  size_t got = 0;
  const corvane_status status = body.read_up_to(first, sizeof first, &got);
  if (status == CORVANE_OK && got == sizeof first &&
      starts_with_magic(first, got)) {
    std::memcpy(&out.header, first, sizeof first);
    return true;
  }
  uint64_t decoded = 0;
  uint64_t kept = 0;
  body.measure(&decoded, &kept);
  if (!judge(out, body, kept)) {
    return false;
  }
  if (!damage_noted_) {
    first_decoded_ = out;
    first_decoded_.end = body.end();
    // Read again whole, for dearmor to check what it writes against.
    ArmorBody whole = body_of(first_decoded_);
    uint64_t whole_kept = 0;
    whole.measure(&first_decoded_.decoded_len, &whole_kept,
                  first_decoded_.digest.data());
  }
  if (decoded < CORVANE_HEADER_SIZE) {
    note_damage("the armored block at " + describe(out.where) +
                " is too short for an envelope header (" +
                std::to_string(decoded) + " bytes, at least " +
                std::to_string(CORVANE_HEADER_SIZE) + " needed)");
  } else {
    note_damage("");  // it decodes, to something else
  }
  return false;
}

bool TextScan::next(TextBlock &out) {
  constexpr size_t npos = std::string_view::npos;
  while (at_ != npos) {
    const size_t begin = text_.find(at_, text_.size(), kArmorBegin);
    if (begin == npos) {
      at_ = npos;
      return false;
    }
    if (((!exact_ && quick_block(begin, out)) || next_exact(begin, out)) &&
        read_header(out)) {
      return true;
    }
  }
  return false;
}

bool TextScan::judge(const TextBlock &block, const ArmorBody &body,
                     uint64_t kept) {
  if (body.unsure()) {
    // Searched again, by the rules that see the whole block.
    exact_ = true;
    marker_end_ = std::string_view::npos;
    at_ = block.begin;
    return false;
  }
  at_ = static_cast<size_t>(body.end()) + kArmorEnd.size();
  if (body.failed()) {
    reject(block, body, kept);
    return false;
  }
  return true;
}

void TextScan::reject(const TextBlock &block, const ArmorBody &body,
                      uint64_t kept) {
  if (damage_noted_) {
    return;
  }
  if (kept % 4 != 0) {
    const size_t end = static_cast<size_t>(body.end());
    FileText text(source_.from(block.begin), end - block.begin, input_);
    note_damage(undecodable_words(text, block.body - block.begin,
                                  end - block.begin, block.where, kept));
    return;
  }
  note_damage("");
}

void TextScan::fail_none() {
  if (!damaged_.empty()) {
    fail(kExitInvalid, damaged_);
  }
  fail_first_block();
}

void TextScan::fail_first_block() {
  fail(kExitInvalid, first_block_decodes()
                         ? "the armored text does not hold an envelope"
                         : "the input is neither an envelope nor text holding "
                           "a readable armored envelope");
}

bool TextScan::marker_in_text() {
  return text_.find(0, text_.size(), kArmorBegin) != std::string_view::npos;
}

bool TextScan::next_envelope(TextBlock &out, uint64_t *present, bool once) {
  while (next(out)) {
    ArmorBody body = body_of(out);
    uint64_t decoded = 0;
    uint64_t kept = 0;
    Digest digest{};
    body.measure(&decoded, &kept, once ? digest.data() : nullptr);
    if (!judge(out, body, kept)) {
      continue;
    }
    out.end = body.end();  // known now that it was read through
    out.crlf = false;
    out.decoded_len = decoded;
    out.digest = digest;
    if (once) {
      if (!seen_->insert(digest).second) {
        continue;
      }
    }
    *present = decoded - CORVANE_HEADER_SIZE;
    return true;
  }
  return false;
}

bool copy_judged_body(int fd, const TextBlock &block, Spool &copy,
                      const ReadFailure &input) {
  ArmorBody body(fd, block.body, block.end, false, input);
  DigestLease hash;
  std::vector<uint8_t> piece(size_t{64} << 10);
  uint64_t done = 0;
  for (;;) {
    size_t got = 0;
    if (body.read_up_to(piece.data(), piece.size(), &got) != CORVANE_OK) {
      return false;  // it no longer decodes
    }
    if (got == 0) {
      break;
    }
    if (!hash.valid() || !hash.update(piece.data(), got)) {
      hash.spoil();
      throw std::bad_alloc();
    }
    if (copy.write_at(done, piece.data(), got) != CORVANE_OK) {
      return false;
    }
    done += got;
  }
  Digest digest{};
  if (!hash.valid() || !hash.final(digest.data())) {
    hash.spoil();
    throw std::bad_alloc();
  }
  return done == block.decoded_len && digest == block.digest;
}

}  // namespace corvane::cli
