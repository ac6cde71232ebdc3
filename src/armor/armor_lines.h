// SPDX-License-Identifier: Apache-2.0
// The lines of an armored block as people pass it on (indented, quoted,
// with trailing blanks, CR LF), and where a block lies in a text. Header
// only and free of allocation, so that the reader, a line-at-a-time reader
// and the search share one definition.
#ifndef CORVANE_ARMOR_ARMOR_LINES_H_
#define CORVANE_ARMOR_ARMOR_LINES_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "corvane.h"

namespace corvane {

inline constexpr std::string_view kArmorBegin = CORVANE_ARMOR_BEGIN;
inline constexpr std::string_view kArmorEnd = CORVANE_ARMOR_END;

// Indentation and quote marks a mail program puts before a line: any run of
// spaces, tabs and '>' ("    ", "> ", "> > ", ">>", a bare ">").
constexpr bool is_armor_prefix_byte(char c) {
  return c == ' ' || c == '\t' || c == '>';
}

// What an editor or a mail program leaves at a line's end; CR is the rest
// of a CR LF.
constexpr bool is_armor_trailing_byte(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// `n` bytes of `text` from `from`, all of which it holds. Unlike substr it
// checks nothing, so the library needs no C++ run time for it.
constexpr std::string_view slice(std::string_view text, size_t from, size_t n) {
  return {text.data() + from, n};
}

// A line (without its LF) with its prefix and trailing blanks removed.
constexpr std::string_view armor_line_content(std::string_view line) {
  size_t from = 0;
  while (from < line.size() && is_armor_prefix_byte(line[from])) {
    ++from;
  }
  size_t to = line.size();
  while (to > from && is_armor_trailing_byte(line[to - 1])) {
    --to;
  }
  return slice(line, from, to - from);
}

enum class ArmorLine { kBegin, kEnd, kBlank, kOther };

// What a line (without its LF) is to a reader that sees one line at a time.
constexpr ArmorLine classify_armor_line(std::string_view line) {
  const std::string_view content = armor_line_content(line);
  if (content.empty()) {
    return ArmorLine::kBlank;
  }
  if (content == kArmorBegin) {
    return ArmorLine::kBegin;
  }
  return content == kArmorEnd ? ArmorLine::kEnd : ArmorLine::kOther;
}

// Why a text holds no readable block, in the reader's order of checks.
enum class ArmorFault {
  kNone,
  kNoEndMarker,
  kNoBeginMarker,  // none before the first end marker
  kNoBlankLine,    // none between the begin and the end marker
};

struct ArmorBlock {
  size_t begin = 0;  // the begin marker's offset in the text
  size_t body = 0;   // the body's first byte
  size_t end = 0;    // the end marker's offset, one past the body
};

// Where `needle` first occurs in `text`, or npos; linear however the text's
// dashes are strewn.
inline size_t find_in(std::string_view text, std::string_view needle) {
  const void *at =
      memmem(text.data(), text.size(), needle.data(), needle.size());
  return at == nullptr
             ? std::string_view::npos
             : static_cast<size_t>(static_cast<const char *>(at) - text.data());
}

// A text held in memory, as locate_armor_block_in reads it.
class ArmorTextView {
 public:
  explicit constexpr ArmorTextView(std::string_view text) : text_(text) {}
  [[nodiscard]] constexpr size_t size() const { return text_.size(); }
  // Where `needle` first lies wholly within [from, to), or npos.
  [[nodiscard]] size_t find(size_t from, size_t to,
                            std::string_view needle) const {
    const size_t at = find_in(slice(text_, from, to - from), needle);
    return at == std::string_view::npos ? at : from + at;
  }
  // Whether the line [from, to) (without its LF) holds nothing but prefix
  // bytes and trailing blanks.
  [[nodiscard]] constexpr bool blank(size_t from, size_t to) const {
    return armor_line_content(slice(text_, from, to - from)).empty();
  }

 private:
  std::string_view text_;
};

// Finds the block the reader decodes in `text` (which holds no zero byte):
// any type with ArmorTextView's size(), find() and blank(), so that a text
// too large to hold is read by the same rules. The markers count anywhere,
// not only at a line's start. The body follows the first empty line after
// the begin marker: an LF LF, else a CR LF CR LF, else the first whole line
// after the begin marker's own that holds nothing but prefix bytes and
// trailing blanks. Every search stops at the first end marker, so nothing
// after the block is read.
template <typename Text>
ArmorFault locate_armor_block_in(Text &text, ArmorBlock *out) {
  constexpr size_t npos = std::string_view::npos;
  const size_t end = text.find(0, text.size(), kArmorEnd);
  if (end == npos) {
    return ArmorFault::kNoEndMarker;
  }
  // A begin marker that starts before the end marker may overlap it.
  const size_t begin = text.find(
      0, std::min(text.size(), end + kArmorBegin.size() - 1), kArmorBegin);
  if (begin == npos || begin >= end) {
    return ArmorFault::kNoBeginMarker;
  }
  // A separator that starts before the end marker also ends before it: the
  // marker starts with '-', which is part of no separator.
  for (const std::string_view separator : {"\n\n", "\r\n\r\n"}) {
    if (const size_t at = text.find(begin, end, separator); at != npos) {
      *out = {begin, at + separator.size(), end};
      return ArmorFault::kNone;
    }
  }
  for (size_t line = text.find(begin, end, "\n"); line != npos;) {
    const size_t lf = text.find(line + 1, end, "\n");
    if (lf == npos) {
      break;
    }
    if (text.blank(line + 1, lf)) {
      *out = {begin, lf + 1, end};
      return ArmorFault::kNone;
    }
    line = lf;
  }
  return ArmorFault::kNoBlankLine;
}

inline ArmorFault locate_armor_block(std::string_view text, ArmorBlock *out) {
  ArmorTextView view(text);
  return locate_armor_block_in(view, out);
}

// Characters the reader keeps from a body: the alphabet and '='.
constexpr bool is_base64_text_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

// Finds the first byte of a body that the reader drops and that no mail
// program puts there -- not the alphabet, '=', a blank or a line end, nor a
// '>' among a line's first blanks -- to say where a body went wrong. Fed
// the body in consecutive pieces from its first line's start.
class StrayArmorChar {
 public:
  // True once a stray byte was found, in this piece or an earlier one.
  constexpr bool feed(std::string_view piece) {
    for (size_t i = 0; i < piece.size() && !found_; ++i) {
      const char c = piece[i];
      if (c == '\n') {
        ++line_;
        column_ = 0;
        in_prefix_ = true;
        continue;
      }
      // Columns count characters: a UTF-8 continuation byte adds none.
      column_ += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      if (is_base64_text_char(c)) {
        in_prefix_ = false;
      } else if (!(c == ' ' || c == '\t' || c == '\r' ||
                   (c == '>' && in_prefix_))) {
        found_ = true;
        byte_ = static_cast<unsigned char>(c);
      }
    }
    return found_;
  }
  [[nodiscard]] constexpr bool found() const { return found_; }
  // The LFs of the body before it.
  [[nodiscard]] constexpr size_t line() const { return line_; }
  // Its column on its line, from 1.
  [[nodiscard]] constexpr size_t column() const { return column_; }
  [[nodiscard]] constexpr unsigned char byte() const { return byte_; }

 private:
  size_t line_ = 0;
  size_t column_ = 0;
  bool in_prefix_ = true;
  bool found_ = false;
  unsigned char byte_ = 0;
};

}  // namespace corvane

#endif  // CORVANE_ARMOR_ARMOR_LINES_H_
