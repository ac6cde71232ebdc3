// SPDX-License-Identifier: Apache-2.0
// corvane_armor and corvane_dearmor: an envelope as text that survives mail,
// and the same envelope found again anywhere in a longer text.
//
//   -----BEGIN CORVANE ENVELOPE-----
//   Version: Corvane 1.0 (Loomward-v2 Radix-3 ML-KEM-768)
//   Multipliers: 0
//   Sender: <sender text of the header>
//   Recipient: <recipient text>
//   Subject: <subject text>
//                                       (empty line)
//   <base64 of the whole envelope, 64 characters a line>
//   -----END CORVANE ENVELOPE-----
//
// Every line ends in one LF. The readable lines only copy header fields; the
// reader skips them and decodes the body alone, wherever the block lies in
// a text and however its lines are indented, quoted or padded.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "armor/armor_lines.h"
#include "armor/armor_reader.h"
#include "armor/base64.h"
#include "armor/terminal_text.h"
#include "core/envelope_record.h"
#include "corvane.h"

namespace corvane {
namespace {

constexpr char kBeginMarker[] = CORVANE_ARMOR_BEGIN;
constexpr char kEndMarker[] = CORVANE_ARMOR_END;
constexpr char kFixedLines[] =
    "Version: Corvane 1.0 (Loomward-v2 Radix-3 ML-KEM-768)\n"
    "Multipliers: 0\n";

template <size_t N>
constexpr size_t length_of(const char (&)[N]) {
  return N - 1;
}

constexpr size_t kBeginLen = length_of(kBeginMarker);
constexpr size_t kEndLen = length_of(kEndMarker);

struct ReadableField {
  const char *label;
  size_t label_len;
  size_t offset;
  size_t size;
};

constexpr ReadableField kReadableFields[] = {
    {"Sender: ", length_of("Sender: "), kSenderOffset, kSenderSize},
    {"Recipient: ", length_of("Recipient: "), kRecipientOffset, kRecipientSize},
    {"Subject: ", length_of("Subject: "), kSubjectOffset, kSubjectSize},
};

char *put(char *out, const char *s, size_t n) {
  std::memcpy(out, s, n);
  return out + n;
}

// Copies a header text into its readable line. The text may hold any byte but
// zero. A CR or LF in it would end the line early, letting a subject forge
// further header lines or the empty line the reader takes as the start of
// the body; a run of five dashes could spell a marker line, which would end
// the block before its body for every reader; and a terminal-unsafe
// character (a control, C0 with tab, DEL or C1, a lone byte 0x80 to 0x9F,
// or a bidirectional control) could drive the terminal of whoever reads the
// text or show it reordered. So each byte of such a character, and every
// fifth dash in a row, is written as one space: the line keeps its length
// and every other byte. The body keeps the exact bytes.
char *put_readable(char *out, const uint8_t *text, size_t len) {
  const std::string_view s(reinterpret_cast<const char *>(text), len);
  size_t dashes = 0;
  for (size_t i = 0; i < len;) {
    const TextUnit unit = text_unit_at(s, i);
    dashes = s[i] == '-' ? dashes + 1 : 0;
    const bool completes_marker_dashes = dashes == 5;
    if (completes_marker_dashes) {
      dashes = 0;
    }
    const bool blank = unit.unsafe || completes_marker_dashes;
    for (size_t k = 0; k < unit.len; ++k, ++i) {
      out[i] = blank ? ' ' : s[i];
    }
  }
  return out + len;
}

// Where the first end marker of the zero-terminated `text` starts, or null.
// The text's length is learnt in steps as the search goes, each twice the
// last up to a limit, so that what is read beyond the marker stays in
// proportion to the block (at most as long again, and at most the limit):
// the tool passes a text of many blocks one block at a time.
const char *find_end_marker(const char *text) {
  constexpr size_t kFirstStep = 256;
  constexpr size_t kLastStep = size_t{1} << 20;
  static_assert(kFirstStep > kEndLen);
  size_t from = 0;   // where the next search starts
  size_t known = 0;  // bytes known to come before the terminator
  for (size_t step = kFirstStep;; step = std::min(2 * step, kLastStep)) {
    const size_t got = strnlen(text + known, step);
    known += got;
    if (const void *at =
            memmem(text + from, known - from, kEndMarker, kEndLen)) {
      return static_cast<const char *>(at);
    }
    if (got < step) {
      return nullptr;
    }
    from = known - (kEndLen - 1);  // a marker may straddle two steps
  }
}

}  // namespace
}  // namespace corvane

extern "C" CORVANE_API corvane_status corvane_armor(const uint8_t *envelope,
                                                    uint64_t envelope_len,
                                                    char **out_text) {
  using namespace corvane;
  if (envelope == nullptr || out_text == nullptr ||
      envelope_len < kHeaderSize) {
    return CORVANE_ERR_INVALID;
  }
  if (envelope_len > kBase64MaxInput) {
    return CORVANE_ERR_NOMEM;
  }
  const size_t n = envelope_len;
  const size_t body_chars = base64_encoded_len(n);
  const size_t body_lines = (body_chars + kLineChars - 1) / kLineChars;

  size_t field_len[std::size(kReadableFields)];
  size_t total = kBeginLen + 1 + length_of(kFixedLines);
  for (size_t f = 0; f < std::size(kReadableFields); ++f) {
    const ReadableField &field = kReadableFields[f];
    field_len[f] = field_text_len(envelope + field.offset, field.size);
    total += field.label_len + field_len[f] + 1;
  }
  total += 1 + body_chars + body_lines + kEndLen + 1 + 1;

  HeapText text = allocate_text(total);
  if (!text) {
    return CORVANE_ERR_NOMEM;
  }
  char *out = text.get();
  out = put(out, kBeginMarker, kBeginLen);
  *out++ = '\n';
  out = put(out, kFixedLines, length_of(kFixedLines));
  for (size_t f = 0; f < std::size(kReadableFields); ++f) {
    const ReadableField &field = kReadableFields[f];
    out = put(out, field.label, field.label_len);
    out = put_readable(out, envelope + field.offset, field_len[f]);
    *out++ = '\n';
  }
  *out++ = '\n';
  out = base64_encode_lines(envelope, n, out);
  out = put(out, kEndMarker, kEndLen);
  *out++ = '\n';
  *out = '\0';
  *out_text = text.release();
  return CORVANE_OK;
}

extern "C" CORVANE_API corvane_status corvane_dearmor(
    const char *text, uint8_t **out_envelope, uint64_t *out_envelope_len) {
  using namespace corvane;
  if (text == nullptr || out_envelope == nullptr ||
      out_envelope_len == nullptr) {
    return CORVANE_ERR_INVALID;
  }
  // The block ends at the first end marker, so the reader looks no further
  // than that: a text of many blocks, which the tool passes block by block,
  // is then read once rather than to its end for each block. No begin
  // marker that starts before the end marker reaches past it.
  const char *end_marker = find_end_marker(text);
  if (end_marker == nullptr) {
    return CORVANE_ERR_INVALID;
  }
  const std::string_view block_text(
      text, static_cast<size_t>(end_marker - text) + kEndLen);
  ArmorBlock block;
  if (locate_armor_block(block_text, &block) != ArmorFault::kNone) {
    return CORVANE_ERR_INVALID;
  }
  const char *body = text + block.body;
  const size_t body_len = block.end - block.body;

  // The body through the one incremental decoder, in three pieces: its
  // first line, the whole lines after it (decoded where they lie when they
  // are the armor's own) and the rest. A failed allocation ends the call.
  HeapBytes envelope = allocate_bytes(ArmorBodyDecoder::max_out(body_len));
  if (!envelope) {
    return CORVANE_ERR_NOMEM;
  }
  const size_t stride = ArmorBodyDecoder::line_stride(body, body_len);
  const size_t first = stride != 0 ? stride : body_len;
  const size_t lines = stride != 0 ? (body_len - first) / stride * stride : 0;
  const size_t pieces[][2] = {
      {0, first}, {first, lines}, {first + lines, body_len - first - lines}};
  ArmorBodyDecoder decoder;
  decoder.start(stride);
  size_t envelope_len = 0;
  for (const auto &piece : pieces) {
    size_t got = 0;
    const corvane_status status = decoder.feed(
        body + piece[0], piece[1], envelope.data() + envelope_len, &got);
    if (status != CORVANE_OK) {
      return status;
    }
    envelope_len += got;
  }
  size_t got = 0;
  const corvane_status status =
      decoder.finish(envelope.data() + envelope_len, &got);
  if (status != CORVANE_OK) {
    return status;
  }
  envelope_len += got;
  *out_envelope = envelope.release();
  *out_envelope_len = envelope_len;
  return CORVANE_OK;
}
