// SPDX-License-Identifier: Apache-2.0
// Which bytes of a header text could drive or deceive the terminal of whoever
// reads it. Header only, so that the armor writer, the tool's display and
// JSON, and its checks of the texts it seals share one definition.
#ifndef CORVANE_ARMOR_TERMINAL_TEXT_H_
#define CORVANE_ARMOR_TERMINAL_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

// The length of the valid UTF-8 sequence at `i` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
constexpr size_t utf8_sequence_len(std::string_view s, size_t i) {
  const auto at = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  size_t len = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    low = c == 0xe0 ? 0xa0 : 0x80;
    high = c == 0xed ? 0x9f : 0xbf;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    low = c == 0xf0 ? 0x90 : 0x80;
    high = c == 0xf4 ? 0x8f : 0xbf;
  } else {
    return 0;
  }
  if (i + len > s.size() || at(i + 1) < low || at(i + 1) > high) {
    return 0;
  }
  for (size_t k = 2; k < len; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xbf) {
      return 0;
    }
  }
  return len;
}

// The code point of the valid `len`-byte UTF-8 sequence at `i`.
constexpr uint32_t utf8_code_point(std::string_view s, size_t i, size_t len) {
  constexpr unsigned char kLeadBits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  uint32_t code = static_cast<unsigned char>(s[i]) & kLeadBits[len];
  for (size_t k = 1; k < len; ++k) {
    code = code << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  }
  return code;
}

// C0 controls (tab, CR and LF among them), DEL, C1 controls (U+009B is a
// terminal's command introducer), the bidirectional controls, which
// reorder what follows them so that a text shows other than it reads, and
// the characters that show as nothing or break the line: the soft hyphen,
// the zero-width ones (U+180E, U+200B to U+200D, U+2060 to U+2064, U+FEFF),
// the line and paragraph separators (U+2028, U+2029), the other invisible
// format characters of U+2060 to U+206F, the interlinear annotation marks
// (U+FFF9 to U+FFFB) and the tag characters (U+E0000 to U+E007F), with
// which a name could be made to look like another.
constexpr bool is_terminal_unsafe(uint32_t code) {
  return code < 0x20 || (code >= 0x7f && code <= 0x9f) || code == 0x00ad ||
         code == 0x061c || code == 0x180e ||
         (code >= 0x200b && code <= 0x200f) ||
         (code >= 0x2028 && code <= 0x202e) ||
         (code >= 0x2060 && code <= 0x206f) || code == 0xfeff ||
         (code >= 0xfff9 && code <= 0xfffb) ||
         (code >= 0xe0000 && code <= 0xe007f);
}

// One character of a text, or one byte that is not part of a valid UTF-8
// sequence.
struct TextUnit {
  size_t len;     // its bytes, at least 1
  bool unsafe;    // is_terminal_unsafe, or a lone byte 0x80 to 0x9F, which an
                  // 8-bit terminal reads as a C1 control
  uint32_t code;  // the code point; the byte itself when not valid UTF-8
};

// The unit that starts at `i`, which must be inside `s`.
constexpr TextUnit text_unit_at(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    return {1, is_terminal_unsafe(c), c};
  }
  const size_t len = utf8_sequence_len(s, i);
  if (len == 0) {
    return {1, c <= 0x9f, c};
  }
  const uint32_t code = utf8_code_point(s, i, len);
  return {len, is_terminal_unsafe(code), code};
}

// The offset of the first terminal-unsafe unit in `s`, or npos.
constexpr size_t find_terminal_unsafe(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const TextUnit unit = text_unit_at(s, i);
    if (unit.unsafe) {
      return i;
    }
    i += unit.len;
  }
  return std::string_view::npos;
}

}  // namespace corvane

#endif  // CORVANE_ARMOR_TERMINAL_TEXT_H_
