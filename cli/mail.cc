// SPDX-License-Identifier: Apache-2.0
// Finding envelopes in binary input, armored text, mails and mailboxes.
#include "mail.h"

#include <gmime/gmime.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_set>

#include "armor/armor_lines.h"
#include "corvane.h"
#include "failure.h"
#include "mail_walk.h"
#include "text_scan.h"

namespace corvane::cli {
namespace {

constexpr size_t kMagicLen = sizeof CORVANE_MAGIC - 1;
constexpr size_t kBeginLen = sizeof CORVANE_ARMOR_BEGIN - 1;
constexpr size_t kEndLen = sizeof CORVANE_ARMOR_END - 1;
// Parts nested deeper than this are not walked: no mail program writes
// them, and a crafted mail must not exhaust the stack.
constexpr int kMaxDepth = 32;
// Larger input is no mail any mail system carries, and parsing it would
// take several times its size: it is searched as a text only.
constexpr size_t kMaxMailLen = size_t{64} << 20;

const uint8_t *find(const uint8_t *from, const uint8_t *end, const char *what,
                    size_t what_len) {
  if (from == end) {
    return nullptr;
  }
  return static_cast<const uint8_t *>(memmem(from, end - from, what, what_len));
}

// The search reads a text held in memory, which no read can fail.
class MemoryRead final : public ReadFailure {
 public:
  [[noreturn]] void fail_read(int /*error*/) const override { std::abort(); }
};
const MemoryRead kMemoryRead;

// Collects what one search finds, listing an envelope once per message.
class Finder {
 public:
  Finder(InputSearch &result, const SearchOptions &options)
      : result_(result), options_(options) {}

  void start_message() {
    seen_.clear();
    parts_.start_message();
  }

  void add(FoundEnvelope found) {
    if (!seen_.emplace(reinterpret_cast<const char *>(found.data), found.size)
             .second) {
      return;
    }
    result_.found.push_back(std::move(found));
  }

  // Every armored block in the text that holds an envelope, by the one
  // search of a text (TextScan), memory being just another file to it.
  void search_text(const uint8_t *text, size_t len, const Location &base) {
    TextScan scan(TextSource{-1, 0, text}, len, kMemoryRead, base);
    TextBlock block;
    uint64_t present = 0;
    while (scan.next_envelope(block, &present, false)) {
      FoundEnvelope found;
      found.kind = FoundEnvelope::kArmored;
      found.where = block.where;
      found.size = static_cast<size_t>(block.decoded_len);
      found.decoded.reset(static_cast<uint8_t *>(std::malloc(found.size)));
      if (found.decoded == nullptr) {
        throw std::bad_alloc();
      }
      ArmorBody body = scan.body_of(block);
      size_t got = 0;
      if (body.read_up_to(found.decoded.get(), found.size, &got) !=
              CORVANE_OK ||
          got != found.size) {
        std::abort();  // it decoded so as it was judged, from memory
      }
      found.data = found.decoded.get();
      if (options_.keep_armor) {
        found.armor.assign(reinterpret_cast<const char *>(text) + block.begin,
                           block.end + kEndLen - block.begin);
      }
      add(std::move(found));
    }
    if (!block_without_envelope_met_ && scan.damage_noted()) {
      block_without_envelope_met_ = true;
      result_.damaged = scan.damaged();
    }
  }

  // A decoded part: an envelope as a whole, or text to search.
  void search_part(const uint8_t *bytes, size_t len, const Location &where) {
    parts_.add();
    result_.parts = parts_.total();
    if (options_.on_part) {
      options_.on_part(where, bytes, len);
    }
    if (is_binary(bytes, len)) {
      if (len >= CORVANE_HEADER_SIZE) {
        FoundEnvelope found;
        found.kind = FoundEnvelope::kBinary;
        found.where = where;
        found.decoded.reset(static_cast<uint8_t *>(std::malloc(len)));
        if (found.decoded == nullptr) {
          throw std::bad_alloc();
        }
        std::memcpy(found.decoded.get(), bytes, len);
        found.data = found.decoded.get();
        found.size = len;
        add(std::move(found));
      }
      return;
    }
    search_text(bytes, len, where);
  }

 private:
  InputSearch &result_;
  const SearchOptions &options_;
  std::unordered_set<std::string_view> seen_;
  PartCount parts_;
  bool block_without_envelope_met_ = false;
};

// The lines of a header block, as a mail program writes them.
struct LineReader {
  const uint8_t *at;
  const uint8_t *end;

  // The next line without its LF or CR LF; false at the end of the input.
  bool next(std::string_view &line) {
    if (at == end) {
      return false;
    }
    const auto *lf = static_cast<const uint8_t *>(memchr(at, '\n', end - at));
    const uint8_t *stop = lf == nullptr ? end : lf;
    line = std::string_view(reinterpret_cast<const char *>(at), stop - at);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    at = lf == nullptr ? end : lf + 1;
    return true;
  }
};

// A field every mail has one of, so that text that merely has a "Word:"
// line before an empty line is not taken for a mail.
bool is_mail_field(std::string_view name) {
  static constexpr const char *kFields[] = {
      "from",       "to",           "cc",           "subject",  "date",
      "message-id", "mime-version", "content-type", "received", "return-path",
      "reply-to",   "sender",       "delivered-to"};
  for (const char *field : kFields) {
    if (name.size() == std::strlen(field) &&
        strncasecmp(name.data(), field, name.size()) == 0) {
      return true;
    }
  }
  return false;
}

// Whether the lines from `reader` on are a header block (HeaderBlock).
bool is_header_block(LineReader reader) {
  HeaderBlock block;
  const HeaderBlock::Verdict verdict =
      block.feed(reader.at, static_cast<size_t>(reader.end - reader.at));
  return verdict == HeaderBlock::kUndecided ? block.at_end()
                                            : verdict == HeaderBlock::kHeader;
}

InputSearch::Shape shape_of(const uint8_t *input, size_t len) {
  if (is_binary(input, len)) {
    return InputSearch::kBinary;
  }
  LineReader reader{input, input + len};
  std::string_view first;
  if (reader.next(first) && first.starts_with("From ")) {
    return is_header_block(reader) ? InputSearch::kMailbox : InputSearch::kText;
  }
  if (len > kMaxMailLen) {
    return InputSearch::kText;
  }
  return is_header_block(LineReader{input, input + len}) ? InputSearch::kMail
                                                         : InputSearch::kText;
}

// Decodes each leaf part into memory and searches it.
class MemoryLeaves final : public MailLeaves {
 public:
  explicit MemoryLeaves(Finder &finder) : finder_(finder) {}

  void start_message() override { finder_.start_message(); }

  void leaf(GMimePart *part, const Location &where) override {
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (content == nullptr) {
      static const uint8_t kNothing[1] = {0};
      finder_.search_part(kNothing, 0, where);
      return;
    }
    // The content with its transfer encoding undone, zero-terminated.
    Ref<GMimeStream> decoded(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(content, decoded.get()) < 0) {
      return;
    }
    GByteArray *bytes =
        g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(decoded.get()));
    const uint8_t zero = 0;
    g_byte_array_append(bytes, &zero, 1);
    const char *charset = nullptr;
    if (is_html(part, &charset)) {
      HtmlText html;
      html.begin(charset);
      html.feed(bytes->data, bytes->len - 1, true);
      html.finish();
      finder_.search_part(
          reinterpret_cast<const uint8_t *>(html.text().c_str()),
          html.text().size(), where);
      return;
    }
    finder_.search_part(bytes->data, bytes->len - 1, where);
  }

 private:
  Finder &finder_;
};

// Where the messages of a mailbox start: at each "From " line, at the
// start of the input or of a line, that a header block follows. A body line
// that starts with "From " and that its writer did not escape as ">From "
// is followed by more of the body, so it does not cut the message in two
// (nor, as the parser's own splitting would, stop the walk for good).
// Every line is read at most twice: a header block ends at the next
// "From " line at the latest, since such a line is no header field.
std::vector<size_t> message_starts(const uint8_t *input, size_t len) {
  const uint8_t *const end = input + len;
  std::vector<size_t> starts;
  const uint8_t *line = input;
  for (;;) {
    LineReader reader{line, end};
    std::string_view first;
    if (reader.next(first) && first.starts_with("From ") &&
        is_header_block(reader)) {
      starts.push_back(static_cast<size_t>(line - input));
    }
    const uint8_t *next = find(line, end, "\nFrom ", 6);
    if (next == nullptr) {
      return starts;
    }
    line = next + 1;
  }
}

// Walks the one message the parser makes of `stream`, numbered `number` in

// Walks one message, numbered `number` in its mailbox (0 for a mail), from
// a stream of its own, so that only its bytes are copied for the parser. A
// message larger than any mail is searched as a text only.
void walk_message_bytes(Finder &finder, InputSearch &result,
                        const uint8_t *message, size_t len, size_t number) {
  if (len > kMaxMailLen) {
    ++result.messages;
    finder.start_message();
    Location where;
    where.message = number;
    finder.search_text(message, len, where);
    return;
  }
  BoundaryLines().feed(message, len);
  KeptText kept;
  kept.feed(message, len);
  kept.finish();
  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(
      reinterpret_cast<const char *>(message), len));
  MemoryLeaves leaves(finder);
  result.messages += walk_parsed_message(stream.get(), number, leaves);
}

// Walks every message of the mail or mailbox.
void walk_mail(Finder &finder, InputSearch &result, const uint8_t *input,
               size_t len) {
  init_mail_parser();
  if (result.shape != InputSearch::kMailbox) {
    walk_message_bytes(finder, result, input, len, 0);
    return;
  }
  const std::vector<size_t> starts = message_starts(input, len);
  for (size_t i = 0; i < starts.size(); ++i) {
    // The message after its "From " line, which a header block follows.
    const auto *lf = static_cast<const uint8_t *>(
        memchr(input + starts[i], '\n', len - starts[i]));
    const size_t from = static_cast<size_t>(lf + 1 - input);
    const size_t to = i + 1 < starts.size() ? starts[i + 1] : len;
    walk_message_bytes(finder, result, input + from, to - from, i + 1);
  }
}

}  // namespace

bool starts_with_magic(const uint8_t *bytes, size_t len) {
  return len >= kMagicLen && std::memcmp(bytes, CORVANE_MAGIC, kMagicLen) == 0;
}

bool is_binary(const uint8_t *bytes, size_t len) {
  if (!starts_with_magic(bytes, len)) {
    return false;
  }
  if (find(bytes, bytes + len, CORVANE_ARMOR_BEGIN, kBeginLen) == nullptr) {
    return true;
  }
  return len >= CORVANE_HEADER_SIZE &&
         announced_len(bytes) <= len - CORVANE_HEADER_SIZE;
}

std::string describe(const Location &where) {
  std::string text;
  auto add = [&text](const std::string &words) {
    text += text.empty() ? words : ", " + words;
  };
  if (where.message != 0) {
    add("message " + std::to_string(where.message));
  }
  if (!where.part.empty()) {
    add("part " + where.part);
  }
  if (where.line != 0) {
    add("line " + std::to_string(where.line));
  }
  return text.empty() ? "the input" : text;
}

std::string undecodable_block_words(const Location &where, uint64_t kept,
                                    const StrayArmorChar &stray,
                                    size_t body_line) {
  std::string words = "the armored block at " + describe(where) +
                      " does not decode: its body holds " +
                      std::to_string(kept) +
                      " base64 characters, not a multiple of 4";
  if (stray.found()) {
    const unsigned char c = stray.byte();
    char shown[16];
    if (c > 0x20 && c < 0x7F) {
      std::snprintf(shown, sizeof shown, "'%c'", c);
    } else {
      std::snprintf(shown, sizeof shown, "byte 0x%02X", c);
    }
    words += std::string("; a stray ") + shown + " at line " +
             std::to_string(body_line + stray.line()) + ", column " +
             std::to_string(stray.column());
  }
  return words;
}

std::string damaged_block_cause(const uint8_t *input, size_t len) {
  if (find(input, input + len, CORVANE_ARMOR_BEGIN, kBeginLen) == nullptr) {
    return "";
  }
  return find_envelopes(input, len).damaged;
}

uint32_t announced_len(const uint8_t *header) {
  const uint8_t *p = header + offsetof(corvane_envelope_header, ciphertext_len);
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}

void PartCount::add() {
  ++total_;
  if (++in_message_ > kMaxParts) {
    fail(kExitInvalid, "the mail holds more than " + std::to_string(kMaxParts) +
                           " MIME parts in one message, more than corvane "
                           "reads");
  }
}

void BoundaryLines::feed(const uint8_t *bytes, size_t len) {
  constexpr size_t kMaxBoundaries = 2 * kMaxParts;
  const uint8_t *const end = bytes + len;
  while (bytes < end) {
    if (dashes_ >= 0) {
      if (*bytes == '-') {
        ++bytes;
        if (++dashes_ < 2) {
          continue;
        }
        if (++lines_ > kMaxBoundaries) {
          fail(kExitInvalid,
               "the mail holds more than " + std::to_string(kMaxBoundaries) +
                   " lines starting with \"--\" (MIME boundaries) in one "
                   "message, more than corvane reads");
        }
      }
      dashes_ = -1;
    }
    const auto *lf =
        static_cast<const uint8_t *>(memchr(bytes, '\n', end - bytes));
    if (lf == nullptr) {
      return;
    }
    bytes = lf + 1;
    dashes_ = 0;
  }
}

namespace {
// The start of a line kept to match it against a boundary or to read a field
// name; a boundary needs two dashes, and may be followed by another two and
// white space.
constexpr size_t kLineKept = 1024;
// The most of a Content-Type field read; a longer one is not trusted.
constexpr size_t kTypeKept = 4096;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
}  // namespace

void KeptText::feed(const uint8_t *bytes, size_t len) {
  const uint8_t *const end = bytes + len;
  while (bytes < end) {
    const auto *lf =
        static_cast<const uint8_t *>(memchr(bytes, '\n', end - bytes));
    take(bytes, static_cast<size_t>((lf == nullptr ? end : lf) - bytes));
    if (lf == nullptr) {
      return;
    }
    take(lf, 1);
    end_line();
    bytes = lf + 1;
  }
}

void KeptText::finish() {
  if (line_len_ != 0) {
    end_line();
  }
}

void KeptText::take(const uint8_t *bytes, size_t len) {
  const auto *chars = reinterpret_cast<const char *>(bytes);
  // Outside a header block only a line that starts with two dashes (a
  // boundary, maybe) is read past them.
  const size_t head = std::min(len, 2 - std::min<size_t>(line_.size(), 2));
  line_.append(chars, head);
  if (zone_ == Zone::kHeader || line_.size() < 2 || line_.starts_with("--")) {
    const size_t room = kLineKept - line_.size();
    line_.append(chars + head, std::min(len - head, room));
    for (size_t i = head + room; tail_blank_ && i < len; ++i) {
      tail_blank_ = is_blank(chars[i]) || chars[i] == '\n';
    }
  }
  line_len_ += len;
  if (zone_ == Zone::kLeaf) {
    return;
  }
  kept_ += len;
  if (kept_ > kMaxKept) {
    fail(kExitInvalid, "the mail holds more than " +
                           std::to_string(kMaxKept >> 20) +
                           " MiB of header fields and of text around its MIME "
                           "parts in one message, more than corvane reads");
  }
}

// As the parser matches a line: the boundary, then white space only.
bool KeptText::is_boundary(std::string_view line,
                           std::string_view boundary) const {
  return line.starts_with(boundary) && tail_blank_ &&
         std::all_of(line.begin() + static_cast<ptrdiff_t>(boundary.size()),
                     line.end(), [](char c) { return is_blank(c); });
}

void KeptText::end_line() {
  const bool whole = line_.size() == line_len_;
  std::string_view line(line_);
  if (whole && line.ends_with('\n')) {
    line.remove_suffix(1);
  }
  bool boundary = false;
  // A boundary of any multipart around ends the parts inside it.
  for (size_t i = levels_.size();
       !boundary && line.starts_with("--") && i-- > 0;) {
    const std::string &mark = levels_[i].boundary;
    if (is_boundary(line, mark + "--")) {
      levels_.resize(i);
      zone_ = Zone::kFace;
      boundary = true;
    } else if (is_boundary(line, mark)) {
      const bool cut_short = zone_ == Zone::kHeader;
      start_header(levels_[i].digest);
      levels_.resize(i + 1);
      unsure_ = cut_short;  // a header block without its empty line
      boundary = true;
    }
  }
  if (!boundary && zone_ == Zone::kHeader) {
    header_line(line, whole);
  }
  line_.clear();
  line_len_ = 0;
  tail_blank_ = true;
}

void KeptText::header_line(std::string_view line, bool whole) {
  if (line.empty() || line == "\r") {
    end_header();
    return;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    if (in_type_) {
      type_ += '\n';
      type_.append(line);
      unsure_ = unsure_ || !whole || type_.size() > kTypeKept;
    }
    return;
  }
  in_type_ = false;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return;
  }
  // The name as the parser compares it: up to a zero byte, if any.
  std::string_view name = line.substr(0, colon);
  name = name.substr(0, name.find('\0'));
  std::string_view trimmed = name;
  while (!trimmed.empty() && is_blank(trimmed.back())) {
    trimmed.remove_suffix(1);
  }
  constexpr std::string_view kType = "content-type";
  if (trimmed.size() != kType.size() ||
      strncasecmp(trimmed.data(), kType.data(), kType.size()) != 0) {
    return;
  }
  ++types_;
  in_type_ = true;
  type_.assign(line.substr(colon + 1));
  unsure_ = unsure_ || trimmed.size() != name.size() || !whole;
}

void KeptText::start_header(bool in_digest) {
  zone_ = Zone::kHeader;
  in_digest_ = in_digest;
  types_ = 0;
  in_type_ = false;
  type_.clear();
  unsure_ = false;
}

void KeptText::end_header() {
  if (unsure_ || types_ > 1) {
    zone_ = Zone::kFace;
    return;
  }
  if (types_ == 0) {
    if (in_digest_) {
      start_header(false);  // a message
    } else {
      zone_ = Zone::kLeaf;
    }
    return;
  }
  Ref<GMimeContentType> type(g_mime_content_type_parse(nullptr, type_.c_str()));
  if (type == nullptr) {
    throw std::bad_alloc();
  }
  if (g_mime_content_type_is_type(type.get(), "message", "*")) {
    start_header(false);
    return;
  }
  if (!g_mime_content_type_is_type(type.get(), "multipart", "*")) {
    zone_ = Zone::kLeaf;
    return;
  }
  // The parts of a multipart without a boundary, or with one longer than a
  // line kept, are counted as the text around them.
  zone_ = Zone::kFace;
  const char *boundary =
      g_mime_content_type_get_parameter(type.get(), "boundary");
  if (boundary != nullptr && std::strlen(boundary) + 8 <= kLineKept) {
    levels_.push_back(
        {"--" + std::string(boundary),
         g_mime_content_type_is_type(type.get(), "multipart", "digest") != 0});
  }
}

HeaderBlock::Verdict HeaderBlock::feed(const uint8_t *bytes, size_t len) {
  for (size_t i = 0; i < len && verdict_ == kUndecided; ++i) {
    const auto c = static_cast<char>(bytes[i]);
    switch (state_) {
      case kLineStart:
        if (c == '\n') {
          return decide(header_so_far());
        }
        if (c == '\r') {
          state_ = kLoneCr;
        } else if (c == ' ' || c == '\t') {
          if (!any_) {
            return decide(false);
          }
          state_ = kRest;
        } else {
          name_len_ = 0;
          state_ = kName;
          --i;  // the name's first character
        }
        break;
      case kLoneCr:
        // An empty line ended by CR LF; any other line that starts with a
        // CR has a control character before its colon, or no colon.
        return decide(c == '\n' && header_so_far());
      case kName:
        if (c == ':') {
          if (name_len_ == 0) {
            return decide(false);
          }
          any_ = true;
          known_ =
              known_ || (name_len_ <= sizeof name_ &&
                         is_mail_field(std::string_view(name_, name_len_)));
          state_ = kRest;
        } else if (static_cast<unsigned char>(c) < 33 ||
                   static_cast<unsigned char>(c) > 126) {
          return decide(false);  // a line ended without a colon, too
        } else {
          if (name_len_ < sizeof name_) {
            name_[name_len_] = c;
          }
          ++name_len_;
        }
        break;
      case kRest:
        if (c == '\n') {
          state_ = kLineStart;
        }
        break;
    }
  }
  return verdict_;
}

bool HeaderBlock::at_end() const {
  if (verdict_ != kUndecided) {
    return verdict_ == kHeader;
  }
  // A last line that is a lone CR is an empty line; a line cut short by the
  // end has no empty line after it.
  return state_ == kLoneCr && header_so_far();
}

void init_mail_parser() {
  static std::once_flag initialised;
  std::call_once(initialised, [] {
    g_mime_init();
    xmlInitParser();
  });
}

namespace {

void walk(MailLeaves &leaves, GMimeObject *object, const Location &where,
          int depth);

// A message's body: its part "1", or for a multipart its parts "1", "2"...
// under the number `prefix` ("" at the top, "2" inside part 2).
void walk_message(MailLeaves &leaves, GMimeMessage *message, Location where,
                  const std::string &prefix, int depth) {
  GMimeObject *body = g_mime_message_get_mime_part(message);
  if (body == nullptr) {
    return;
  }
  if (GMIME_IS_MULTIPART(body)) {
    where.part = prefix;  // walk numbers the parts
  } else {
    where.part = prefix.empty() ? "1" : prefix + ".1";
  }
  walk(leaves, body, where, depth + 1);
}

void walk(MailLeaves &leaves, GMimeObject *object, const Location &where,
          int depth) {
  if (depth > kMaxDepth) {
    return;
  }
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart *multipart = GMIME_MULTIPART(object);
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) {
      Location child = where;
      const std::string number = std::to_string(i + 1);
      child.part = where.part.empty() ? number : where.part + "." + number;
      walk(leaves, g_mime_multipart_get_part(multipart, i), child, depth + 1);
    }
    return;
  }
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage *inner =
        g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (inner != nullptr) {
      walk_message(leaves, inner, where, where.part, depth + 1);
    }
    return;
  }
  if (GMIME_IS_PART(object)) {
    leaves.leaf(GMIME_PART(object), where);
  }
}

}  // namespace

bool walk_parsed_message(GMimeStream *stream, size_t number,
                         MailLeaves &leaves) {
  Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  Ref<GMimeMessage> message(
      g_mime_parser_construct_message(parser.get(), nullptr));
  if (message == nullptr) {
    return false;
  }
  leaves.start_message();
  Location where;
  where.message = number;
  walk_message(leaves, message.get(), where, "", 0);
  return true;
}

bool is_html(GMimePart *part, const char **out_charset) {
  GMimeContentType *type = g_mime_object_get_content_type(GMIME_OBJECT(part));
  if (type == nullptr || !g_mime_content_type_is_type(type, "text", "html")) {
    return false;
  }
  *out_charset = g_mime_content_type_get_parameter(type, "charset");
  return true;
}

HtmlText::~HtmlText() {
  if (parser_ != nullptr) {
    if (parser_->myDoc != nullptr) {
      xmlFreeDoc(parser_->myDoc);
    }
    htmlFreeParserCtxt(parser_);
  }
}

namespace {
void quiet(void * /*context*/, const char * /*format*/, ...) {}
}  // namespace

void HtmlText::begin(const char *charset) {
  init_mail_parser();
  htmlSAXHandler sax{};
  sax.startElement = [](void *self, const xmlChar *name, const xmlChar **) {
    static_cast<HtmlText *>(self)->start(name);
  };
  sax.endElement = [](void *self, const xmlChar *name) {
    static_cast<HtmlText *>(self)->end(name);
  };
  sax.characters = [](void *self, const xmlChar *text, int text_len) {
    static_cast<HtmlText *>(self)->add_text(text, text_len);
  };
  sax.cdataBlock = sax.characters;
  // The options keep the parser's complaints quiet; these its report of
  // running out of memory, which finish() tells instead.
  sax.warning = quiet;
  sax.error = quiet;
  sax.fatalError = quiet;
  parser_ = htmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr,
                                     XML_CHAR_ENCODING_NONE);
  if (parser_ == nullptr) {
    throw std::bad_alloc();
  }
  htmlCtxtUseOptions(parser_, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR |
                                  HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  break_runs_ = charset == nullptr || (strncasecmp(charset, "utf-16", 6) != 0 &&
                                       strncasecmp(charset, "utf-32", 6) != 0 &&
                                       strncasecmp(charset, "ucs", 3) != 0);
  charset_known_ = false;
  opened_ = false;
  if (charset != nullptr) {
    if (xmlCharEncodingHandler *encoding =
            xmlFindCharEncodingHandler(charset)) {
      charset_known_ = xmlSwitchToEncoding(parser_, encoding) == 0;
    }
  }
}

// libxml2's push parser shows nothing of a document whose first tag is an
// end tag (`</p><pre>...`), so every document starts with an <html> of its
// own, which the parser merges with the document's. Where no charset is
// given, a UTF-16 byte-order mark says the encoding: the push parser looks
// for none. The mark itself is no text.
void HtmlText::open_document(const uint8_t *&html, size_t &len) {
  static constexpr char kOpen[] = "<html>";
  static constexpr char kOpenLe[] = "<\0h\0t\0m\0l\0>\0";
  static constexpr char kOpenBe[] = "\0<\0h\0t\0m\0l\0>";
  const bool le = len >= 2 && html[0] == 0xFF && html[1] == 0xFE;
  const bool be = len >= 2 && html[0] == 0xFE && html[1] == 0xFF;
  if (le || be) {
    break_runs_ = false;
  }
  if (!charset_known_ && (le || be)) {
    (void)xmlSwitchEncoding(
        parser_, le ? XML_CHAR_ENCODING_UTF16LE : XML_CHAR_ENCODING_UTF16BE);
    html += 2;
    len -= 2;
    parse(le ? kOpenLe : kOpenBe, sizeof kOpenLe - 1, false);
  } else if (break_runs_) {
    parse(kOpen, sizeof kOpen - 1, false);
  }
}

void HtmlText::parse(const char *bytes, size_t len, bool last) {
  (void)htmlParseChunk(parser_, bytes, static_cast<int>(len), last ? 1 : 0);
  // What the parser holds is the one token it waits for the end of: a run of
  // text, a tag with its attributes, a comment, a script.
  const xmlParserInput *input = parser_->input;
  if (input != nullptr &&
      static_cast<size_t>(input->end - input->cur) > kMaxHeld) {
    fail(kExitInvalid,
         "the mail holds HTML with a tag, a comment or a run "
         "of text without white space longer than " +
             std::to_string(kMaxHeld >> 20) + " MiB, more than corvane reads");
  }
  hand_on(false);
}

// Where the parser waits for the end of a run of text, not inside a tag or
// a comment: an empty comment put there ends the run and shows nothing.
bool HtmlText::in_text() const {
  const xmlParserInput *input = parser_->input;
  return parser_->instate == XML_PARSER_CONTENT && input != nullptr &&
         (input->cur == input->end || *input->cur != '<');
}

void HtmlText::feed(const uint8_t *html, size_t len, bool last) {
  // The parser holds a run of text without '<' until it ends (an armored
  // envelope in a <pre>, say): a long one is ended after a line feed, space
  // or tab, which no character of an ASCII-compatible charset holds as one
  // of its bytes (not after a CR, which a line feed may follow). Not in
  // UTF-16 or UTF-32, where the bytes of a comment would be other
  // characters.
  constexpr size_t kLongRun = size_t{1} << 20;
  static constexpr char kEmptyComment[] = "<!---->";
  if (!opened_) {
    opened_ = true;
    open_document(html, len);
  }
  for (size_t at = 0;;) {
    // Pieces end at the same places however the HTML is fed, so that what
    // the parser holds is measured alike.
    size_t n =
        std::min(kPiece - static_cast<size_t>(fed_len_ % kPiece), len - at);
    bool cut = false;
    for (size_t i = at; break_runs_ && i < at + n; ++i) {
      const uint8_t c = html[i];
      if (c == '<' || c == '&') {
        run_ = 0;
      } else if (++run_ > kLongRun && (c == '\n' || c == ' ' || c == '\t')) {
        n = i + 1 - at;
        run_ = 0;  // inside a tag or a comment: looked at again a run later
        cut = true;
      }
    }
    const bool ends = last && at + n == len;
    parse(reinterpret_cast<const char *>(html) + at, n, ends && !cut);
    if (cut) {
      if (in_text()) {
        parse(kEmptyComment, sizeof kEmptyComment - 1, ends);
      } else if (ends) {
        parse(nullptr, 0, true);
      }
    }
    at += n;
    fed_len_ += n;
    if (at == len) {
      break;
    }
  }
}

void HtmlText::finish() {
  flush_c2();
  if (out_of_memory_ || parser_->errNo == XML_ERR_NO_MEMORY) {
    throw std::bad_alloc();
  }
  hand_on(true);
}

// Outside the parser's frames, which no exception may cross.
void HtmlText::hand_on(bool all) {
  constexpr size_t kKept = size_t{64} << 10;
  if (flush_ && (all || out_.size() >= kKept)) {
    flush_(out_);
    out_.clear();
  }
}

bool HtmlText::named(const xmlChar *name,
                     std::initializer_list<const char *> names) {
  for (const char *candidate : names) {
    if (xmlStrcasecmp(name, reinterpret_cast<const xmlChar *>(candidate)) ==
        0) {
      return true;
    }
  }
  return false;
}

bool HtmlText::ends_lines(const xmlChar *name) {
  return named(name, {"p",  "div", "tr", "li", "pre", "blockquote", "table",
                      "ul", "ol",  "dl", "dt", "dd",  "h1",         "h2",
                      "h3", "h4",  "h5", "h6", "hr",  "center",     "address"});
}

bool HtmlText::unseen(const xmlChar *name) {
  return named(name, {"head", "script", "style", "title"});
}

void HtmlText::end_line() {
  if (!line_empty()) {
    append('\n');
  }
  pending_space_ = false;
}

void HtmlText::add_text(const xmlChar *text, int len) {
  if (unseen_ > 0) {
    return;
  }
  for (int i = 0; i < len; ++i) {
    const auto c = static_cast<char>(text[i]);
    if (after_c2_) {
      after_c2_ = false;
      if (c == '\xa0') {
        add_char(' ');
        continue;
      }
      add_char('\xc2');
    }
    if (c == '\xc2') {
      after_c2_ = true;
    } else if (pre_ == 0 &&
               (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f')) {
      pending_space_ = true;
    } else {
      add_char(c);
    }
  }
}

void HtmlText::add_char(char c) {
  if (pending_space_ && !line_empty()) {
    append(' ');
  }
  pending_space_ = false;
  append(c);
}

// Runs in the parser's C frames, which no exception may cross: a failed
// allocation stops the parse instead, and finish() reports it.
void HtmlText::append(char c) {
  if (out_of_memory_) {
    return;
  }
  try {
    out_ += c;
    last_ = c;
  } catch (const std::bad_alloc &) {
    out_of_memory_ = true;
    xmlStopParser(parser_);
  }
}

// A lead byte held back across a boundary between two reports of text,
// in case a no-break space was split there, goes out before anything
// that follows it.
void HtmlText::flush_c2() {
  if (after_c2_) {
    after_c2_ = false;
    add_char('\xc2');
  }
}

void HtmlText::start(const xmlChar *name) {
  flush_c2();
  if (unseen(name)) {
    ++unseen_;
  }
  if (unseen_ > 0) {
    return;
  }
  if (named(name, {"br"})) {
    append('\n');
    pending_space_ = false;
  } else if (ends_lines(name)) {
    end_line();
  }
  pre_ += named(name, {"pre"});
}

void HtmlText::end(const xmlChar *name) {
  flush_c2();
  if (unseen(name)) {
    unseen_ -= unseen_ > 0;
    return;
  }
  if (unseen_ == 0 && ends_lines(name)) {
    pre_ -= pre_ > 0 && named(name, {"pre"});
    end_line();
  }
}

InputSearch find_envelopes(const uint8_t *input, size_t len,
                           const SearchOptions &options) {
  InputSearch result;
  result.shape = shape_of(input, len);
  Finder finder(result, options);
  if (result.shape == InputSearch::kBinary) {
    FoundEnvelope found;
    found.kind = FoundEnvelope::kBinary;
    found.data = input;
    found.size = len;
    result.found.push_back(std::move(found));
    return result;
  }
  if (result.shape != InputSearch::kText) {
    walk_mail(finder, result, input, len);
    if (!result.found.empty()) {
      return result;
    }
  }
  finder.start_message();
  finder.search_text(input, len, Location{});
  return result;
}

}  // namespace corvane::cli
