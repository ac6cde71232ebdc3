// SPDX-License-Identifier: Apache-2.0
// Base64 with the standard alphabet and '=' padding, no line breaks. The
// armor's two halves; neither is exported.
#ifndef CORVANE_ARMOR_BASE64_H_
#define CORVANE_ARMOR_BASE64_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/heap.h"
#include "corvane.h"

namespace corvane {

// Characters in a full line of armored base64 text.
inline constexpr size_t kLineChars = 64;

// Largest input whose text, 4 * ceil(n / 3) characters, still fits in size_t
// with ample room for line ends, armor lines and a terminator.
inline constexpr size_t kBase64MaxInput = SIZE_MAX / 2;

// Characters in the text of `n` bytes: 4 * ceil(n / 3). Needs n <=
// kBase64MaxInput.
constexpr size_t base64_encoded_len(size_t n) { return (n + 2) / 3 * 4; }

// Writes the base64_encoded_len(n) characters of `data` to `out`, padding
// included, without a terminator.
void base64_encode_to(const uint8_t *data, size_t n, char *out);

// Writes the text of `n` bytes of `data` to `out` in lines of 64 characters,
// the last holding the remaining 1 to 64, each followed by one LF; returns
// the end of what was written. Nothing is written for n == 0.
char *base64_encode_lines(const uint8_t *data, size_t n, char *out);

// The text of `n` bytes of `data` with a terminating zero, or null when it
// cannot be allocated.
[[nodiscard]] HeapText base64_encode(const uint8_t *data, size_t n);

// Copies to `out` the bytes of `text` that are alphabet characters or '=',
// dropping every other, and returns how many it copied.
size_t copy_base64_chars(const char *text, size_t text_len, char *out);

// Decodes `text_len` characters of base64 text into `*out`, a new buffer one
// byte longer than the `*out_len` bytes. A '=' before the last two
// characters reads as six zero bits. Returns CORVANE_OK;
// CORVANE_ERR_INVALID when the length is no multiple of 4 or a character is
// outside the alphabet and '='; CORVANE_ERR_NOMEM. On failure neither out
// is written.
[[nodiscard]] corvane_status base64_decode(const char *text, size_t text_len,
                                           HeapBytes *out, size_t *out_len);

// Decodes `groups` groups of four characters at `chars` into `out` (room
// for 3 * groups bytes), the last group's padding honoured when `last` (the
// text's end), as base64_decode decodes them; `*out_len` the bytes written.
// False when a character is outside the alphabet and '='.
[[nodiscard]] bool base64_decode_groups(const char *chars, size_t groups,
                                        bool last, uint8_t *out,
                                        size_t *out_len);

// Decodes `lines` whole lines of 64 characters, each followed by LF
// (`stride` 65) or CR LF (`stride` 66), into the 48 * lines bytes at `out`,
// a '=' read as six zero bits as by base64_decode. False when a character is
// outside the alphabet and '=' or a line ends otherwise; `out` then holds
// garbage.
[[nodiscard]] bool base64_decode_full_lines(const char *text, size_t lines,
                                            size_t stride, uint8_t *out);

// One implementation of the two loops that carry armored text, with the
// contracts of base64_encode_lines and base64_decode_full_lines and, for
// every input, their exact output and result, garbage on failure included.
struct Base64LineKernels {
  const char *name;
  char *(*encode_lines)(const uint8_t *data, size_t n, char *out);
  bool (*decode_full_lines)(const char *text, size_t lines, size_t stride,
                            uint8_t *out);
};

// The implementations this processor runs, found once: the portable one,
// the reference, first; the widest last, and that one is what
// base64_encode_lines and base64_decode_full_lines use.
[[nodiscard]] std::span<const Base64LineKernels> base64_line_kernels();

// Decodes base64 text cut into lines as base64_encode_lines writes them:
// lines of 64 characters that all end in LF, or all in CR LF, and a last
// line of the rest with or without its line end. Gives exactly what
// base64_decode gives for the text without its line ends. Returns
// CORVANE_OK; CORVANE_ERR_INVALID for a text of any other shape or with a
// character outside the alphabet and '=' (it may still decode once the
// bytes the reader drops are gone); CORVANE_ERR_NOMEM. On failure neither
// out is written.
[[nodiscard]] corvane_status base64_decode_lines(const char *body,
                                                 size_t body_len,
                                                 HeapBytes *out,
                                                 size_t *out_len);

}  // namespace corvane

#endif  // CORVANE_ARMOR_BASE64_H_
