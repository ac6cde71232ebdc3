// SPDX-License-Identifier: Apache-2.0
// What the search of a mail held in memory and the walk of a mail in a file
// share: the limits against mail bombs, the header-block rule, the GMime
// walk of one message's parts and the text an HTML part shows.
#ifndef CORVANE_CLI_MAIL_WALK_H_
#define CORVANE_CLI_MAIL_WALK_H_

#include <gmime/gmime.h>
#include <libxml/HTMLparser.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail.h"

namespace corvane::cli {

// The parser keeps every part of a message in memory at once, at about
// 2 KiB each however small the part: a message of more parts is refused,
// before it is parsed and while it is walked.
inline constexpr size_t kMaxParts = 10000;

// The ciphertext length an envelope header announces.
uint32_t announced_len(const uint8_t *header);

// Counts the parts a walk hands on, refusing a message of too many.
class PartCount {
 public:
  void start_message() { in_message_ = 0; }
  // Throws the Failure for a message of more than kMaxParts parts.
  void add();
  [[nodiscard]] size_t total() const { return total_; }

 private:
  size_t total_ = 0;
  size_t in_message_ = 0;
};

// Counts the lines of one message that start with "--", fed in consecutive
// pieces, and refuses a message that could hold far more parts than a walk
// reads before the parser builds them all: each part of a multipart follows
// a boundary line, and each multipart ends with one.
class BoundaryLines {
 public:
  // Throws the Failure once the count passes 2 * kMaxParts.
  void feed(const uint8_t *bytes, size_t len);

 private:
  size_t lines_ = 0;
  int dashes_ = 0;  // the dashes seen at the start of a line; -1 within one
};

// Counts what the parser keeps in memory of one message, fed in consecutive
// pieces: its header fields and the text before and after each multipart's
// parts, all but the contents of leaf parts, which it reads from where they
// lie. The boundaries are followed as the parser follows them; where the
// count cannot tell a content from kept text (a header block with two
// content types, say), it counts.
class KeptText {
 public:
  // The most kept of one message.
  static constexpr size_t kMaxKept = size_t{4} << 20;
  // Throws the Failure once the count passes kMaxKept.
  void feed(const uint8_t *bytes, size_t len);
  // The message ends here.
  void finish();

 private:
  enum class Zone { kHeader, kLeaf, kFace };
  struct Level {
    std::string boundary;  // "--" and the boundary
    bool digest = false;   // of a multipart/digest, whose parts are messages
  };
  void take(const uint8_t *bytes, size_t len);
  void end_line();
  [[nodiscard]] bool is_boundary(std::string_view line,
                                 std::string_view boundary) const;
  void header_line(std::string_view line, bool whole);
  void start_header(bool in_digest);
  void end_header();

  size_t kept_ = 0;
  std::vector<Level> levels_;
  Zone zone_ = Zone::kHeader;
  std::string line_;  // the start of the line being read
  size_t line_len_ = 0;
  bool tail_blank_ = true;  // the line past line_ is white space only
  // The header block being read.
  bool in_digest_ = false;
  size_t types_ = 0;      // its Content-Type fields
  bool in_type_ = false;  // the field being read is one
  std::string type_;      // its value, unfolded lines joined by line feeds
  bool unsure_ = false;
};

// Whether bytes fed in consecutive pieces start with a header block: header
// fields (a name of printable characters other than ':', then ':') and their
// folded continuations, at least one a field every mail has, ended by an
// empty line (or a lone CR ending the input).
class HeaderBlock {
 public:
  enum Verdict { kUndecided, kHeader, kNoHeader };
  // Reads on until the verdict is known; the bytes after it are not read.
  Verdict feed(const uint8_t *bytes, size_t len);
  // The verdict when the input ends here.
  [[nodiscard]] bool at_end() const;

 private:
  enum State { kLineStart, kLoneCr, kName, kRest };
  Verdict decide(bool header) {
    verdict_ = header ? kHeader : kNoHeader;
    return verdict_;
  }
  [[nodiscard]] bool header_so_far() const { return any_ && known_; }

  Verdict verdict_ = kUndecided;
  State state_ = kLineStart;
  bool any_ = false;    // a field seen
  bool known_ = false;  // a field every mail has seen
  char name_[16] = {};  // long enough for every such field's name
  size_t name_len_ = 0;
};

// Takes each leaf part of the messages a walk parses.
class MailLeaves {
 public:
  MailLeaves() = default;
  MailLeaves(const MailLeaves &) = delete;
  MailLeaves &operator=(const MailLeaves &) = delete;
  virtual ~MailLeaves() = default;
  // A message the parser made, before its parts.
  virtual void start_message() = 0;
  // A part that is neither a multipart nor a message.
  virtual void leaf(GMimePart *part, const Location &where) = 0;
};

template <typename T>
struct Unref {
  void operator()(T *object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref<T>>;

// GMime (and the HTML parser) set up once for the process.
void init_mail_parser();

// Parses the one message in `stream`, numbered `number` in its mailbox (0
// for a mail), and hands its leaf parts to `leaves` in order, numbered "1",
// "2.1"...; parts nested too deep are not walked. False when the parser
// makes no message of it.
bool walk_parsed_message(GMimeStream *stream, size_t number,
                         MailLeaves &leaves);

// Whether a leaf part is searched as the text its HTML shows, and in which
// character set its bytes are (null when it does not say).
bool is_html(GMimePart *part, const char **out_charset);

// The text a reader sees of an HTML part, line by line as shown: block
// elements end lines, tags are dropped, entities decoded (the parser does
// that), runs of white space outside <pre> shown as one space, and a
// no-break space as a space, so that a paragraph holding only one is a blank
// line. The parser reports elements and text as it meets them and builds no
// tree: a tree of an attacker's tiny elements holds some 75 times the
// part's size, gigabytes for a mail at the size limit. The HTML is fed in
// pieces; the text is kept whole, or handed to `flush` a piece at a time.
class HtmlText {
 public:
  // `flush` may throw; it is not called from within the parser.
  using Flush = std::function<void(std::string_view)>;
  explicit HtmlText(Flush flush = {}) : flush_(std::move(flush)) {}
  HtmlText(const HtmlText &) = delete;
  HtmlText &operator=(const HtmlText &) = delete;
  ~HtmlText();

  // Throws std::bad_alloc when the parser cannot be set up.
  void begin(const char *charset);
  // The most the parser is given at once.
  static constexpr size_t kPiece = size_t{1} << 20;
  // The most the parser may hold of one token it waits for the end of (a
  // tag, a comment, a run of text it cannot be made to end).
  static constexpr size_t kMaxHeld = size_t{4} << 20;
  // The parser is told where the HTML ends with its last bytes: told apart,
  // it shows some texts otherwise (a <pre> that starts with a line feed).
  // Throws the Failure (kExitInvalid) once the parser holds more than
  // kMaxHeld where a piece ends: at each multiple of kPiece bytes fed, and
  // at each break of a run.
  void feed(const uint8_t *html, size_t len, bool last);
  // Ends the text after the last bytes; throws std::bad_alloc when it was cut
  // short by a failed allocation (no text without an envelope: running out of
  // memory is said as such).
  void finish();
  // The whole text, when there is no `flush`.
  [[nodiscard]] const std::string &text() const { return out_; }

 private:
  static bool named(const xmlChar *name,
                    std::initializer_list<const char *> names);
  static bool ends_lines(const xmlChar *name);
  static bool unseen(const xmlChar *name);
  [[nodiscard]] bool line_empty() const { return last_ == '\n'; }
  void end_line();
  void add_text(const xmlChar *text, int len);
  void add_char(char c);
  void append(char c);
  void flush_c2();
  void start(const xmlChar *name);
  void end(const xmlChar *name);
  void parse(const char *bytes, size_t len, bool last);
  void open_document(const uint8_t *&html, size_t &len);
  [[nodiscard]] bool in_text() const;
  void hand_on(bool all);

  Flush flush_;
  htmlParserCtxt *parser_ = nullptr;
  std::string out_;
  char last_ = '\n';  // the last byte of the text, a line end before any
  bool out_of_memory_ = false;
  bool pending_space_ = false;
  bool after_c2_ = false;
  int pre_ = 0;
  int unseen_ = 0;
  bool break_runs_ = true;      // long runs of text are ended (see feed())
  bool charset_known_ = false;  // the part's charset set the encoding
  bool opened_ = false;         // open_document() has run
  uint64_t fed_len_ = 0;        // bytes fed so far
  size_t run_ = 0;              // bytes fed since the last '<', '&' or break
};

}  // namespace corvane::cli

#endif  // CORVANE_CLI_MAIL_WALK_H_
