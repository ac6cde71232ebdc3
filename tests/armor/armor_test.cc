// SPDX-License-Identifier: Apache-2.0
// Armored text: the exact text written for an envelope, the reader's search
// for a block inside any text, and what it refuses.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "armor/armor_lines.h"
#include "armor/terminal_text.h"
#include "core/envelope_record.h"
#include "support/envelope_fixture.h"
#include "support/text_edits.h"

namespace corvane {
namespace {

using test::Bytes;
using test::crlf;
using test::decorated;
using test::read_file;
using test::replace_all;

constexpr char kBegin[] = "-----BEGIN CORVANE ENVELOPE-----\n";
constexpr char kEnd[] = "-----END CORVANE ENVELOPE-----\n";

struct Armored {
  corvane_status status = 1;
  std::string text;
};

Armored armor(const Bytes &envelope) {
  char *out = nullptr;
  Armored result;
  result.status = corvane_armor(envelope.data(), envelope.size(), &out);
  if (result.status == CORVANE_OK) {
    result.text = out;
    std::free(out);
  }
  return result;
}

struct Dearmored {
  corvane_status status = 1;
  Bytes envelope;
};

Dearmored dearmor(const std::string &text) {
  uint8_t *out = nullptr;
  uint64_t out_len = 0;
  Dearmored result;
  result.status = corvane_dearmor(text.c_str(), &out, &out_len);
  if (result.status == CORVANE_OK) {
    EXPECT_NE(out, nullptr);
    result.envelope.assign(out, out + out_len);
    std::free(out);
  }
  return result;
}

// The armored text of `envelope` as the format lays it out, with the body
// from libcrypto's encoder cut into 64-character lines.
std::string expected_armor(const Bytes &envelope, const std::string &sender,
                           const std::string &recipient,
                           const std::string &subject) {
  std::string body(4 * ((envelope.size() + 2) / 3) + 1, '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char *>(body.data()),
                  envelope.data(), static_cast<int>(envelope.size()));
  body.pop_back();
  std::string text = std::string(kBegin) +
                     "Version: Corvane 1.0 (Loomward-v2 Radix-3 ML-KEM-768)\n"
                     "Multipliers: 0\n"
                     "Sender: " +
                     sender + "\nRecipient: " + recipient +
                     "\nSubject: " + subject + "\n\n";
  for (size_t i = 0; i < body.size(); i += 64) {
    text += body.substr(i, 64) + "\n";
  }
  return text + kEnd;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t lf; (lf = text.find('\n', from)) != std::string::npos;
       from = lf + 1) {
    lines.push_back(text.substr(from, lf - from));
  }
  EXPECT_EQ(from, text.size()) << "text does not end in LF";
  return lines;
}

// A header text as its readable line shows it: each byte of a
// terminal-unsafe character and every fifth dash in a row written as one
// space.
std::string mended(const std::string &text) {
  std::string out = text;
  size_t dashes = 0;
  for (size_t i = 0; i < out.size();) {
    const TextUnit unit = text_unit_at(out, i);
    dashes = out[i] == '-' ? dashes + 1 : 0;
    const bool blank = unit.unsafe || dashes == 5;
    if (dashes == 5) {
      dashes = 0;
    }
    for (size_t k = 0; k < unit.len; ++k, ++i) {
      out[i] = blank ? ' ' : out[i];
    }
  }
  return out;
}

// No character of the armored text but LF is terminal-unsafe.
bool free_of_controls(const std::string &text) {
  return find_terminal_unsafe(replace_all(text, "\n", "")) ==
         std::string_view::npos;
}

TEST(Armor, RoundTripsEveryLengthResidueAndLineEnd) {
  const struct {
    size_t message_len;
    size_t body_lines;
    size_t last_line_len;
  } kCases[] = {
      {0, 16, 56},  // 760 bytes: 15 full lines and one of 56
      {1, 16, 56}, {2, 16, 56},    {3, 16, 60},
      {7, 16, 64},  // base64 ends exactly on a full line, with padding
      {8, 16, 64},  // and without
      {9, 17, 4},  {1000, 37, 44},
  };
  const test::SealArgs args;
  for (const auto &c : kCases) {
    const Bytes envelope = test::seal(test::pattern(c.message_len), args);
    ASSERT_EQ(envelope.size(), kHeaderSize + c.message_len);
    const Armored armored = armor(envelope);
    ASSERT_EQ(armored.status, CORVANE_OK);
    EXPECT_EQ(armored.text, expected_armor(envelope, args.sender,
                                           args.recipient, args.subject))
        << "message_len " << c.message_len;
    const std::vector<std::string> lines = lines_of(armored.text);
    ASSERT_EQ(lines.size(), 7 + c.body_lines + 1);
    for (size_t i = 7; i + 2 < lines.size(); ++i) {
      EXPECT_EQ(lines[i].size(), 64u) << "line " << i;
    }
    EXPECT_EQ(lines[lines.size() - 2].size(), c.last_line_len);

    const Dearmored back = dearmor(armored.text);
    ASSERT_EQ(back.status, CORVANE_OK);
    EXPECT_EQ(back.envelope, envelope);
    EXPECT_EQ(test::open(back.envelope, args.passphrase).message,
              test::pattern(c.message_len));
  }
}

TEST(Armor, RefusesMissingArgumentsAndShortEnvelopes) {
  const Bytes envelope = test::seal({});
  char sentinel = 0;
  char *out = &sentinel;
  EXPECT_EQ(corvane_armor(nullptr, envelope.size(), &out), CORVANE_ERR_INVALID);
  EXPECT_EQ(corvane_armor(envelope.data(), envelope.size(), nullptr),
            CORVANE_ERR_INVALID);
  EXPECT_EQ(corvane_armor(envelope.data(), kHeaderSize - 1, &out),
            CORVANE_ERR_INVALID);
  EXPECT_EQ(corvane_armor(envelope.data(), 0, &out), CORVANE_ERR_INVALID);
  // Lengths whose text could not be sized are refused before any byte past
  // the header is read.
  EXPECT_EQ(corvane_armor(envelope.data(), UINT64_MAX, &out),
            CORVANE_ERR_NOMEM);
  EXPECT_EQ(corvane_armor(envelope.data(), uint64_t{SIZE_MAX / 2} + 1, &out),
            CORVANE_ERR_NOMEM);
  EXPECT_EQ(out, &sentinel);

  const std::string text = armor(envelope).text;
  uint8_t byte = 0;
  uint8_t *env_out = &byte;
  uint64_t len_out = 99;
  EXPECT_EQ(corvane_dearmor(nullptr, &env_out, &len_out), CORVANE_ERR_INVALID);
  EXPECT_EQ(corvane_dearmor(text.c_str(), nullptr, &len_out),
            CORVANE_ERR_INVALID);
  EXPECT_EQ(corvane_dearmor(text.c_str(), &env_out, nullptr),
            CORVANE_ERR_INVALID);
  EXPECT_EQ(env_out, &byte);
  EXPECT_EQ(len_out, 99u);
}

// Any 760 bytes are wrapped, magic or not. Fields without a terminator are
// read to the end of the field and no further, and their control bytes are
// written as spaces.
TEST(Armor, WrapsABufferThatIsNoEnvelope) {
  Bytes buffer(kHeaderSize);
  for (size_t i = 0; i < buffer.size(); ++i) {
    buffer[i] = static_cast<uint8_t>(i % 255 + 1);  // no zero byte anywhere
  }
  // One C1 control pair right at the end of the sender field is mended; one
  // cut by the end of the recipient field leaves its C2 alone.
  buffer[kSenderOffset + kSenderSize - 2] = 0xc2;
  buffer[kSenderOffset + kSenderSize - 1] = 0x9b;
  buffer[kRecipientOffset + kRecipientSize - 1] = 0xc2;
  buffer[kSubjectOffset] = 0x85;
  auto readable = [&](size_t offset, size_t size) {
    return mended(
        std::string(buffer.begin() + offset, buffer.begin() + offset + size));
  };
  const std::string sender = readable(kSenderOffset, kSenderSize);
  const std::string recipient = readable(kRecipientOffset, kRecipientSize);
  const std::string subject = readable(kSubjectOffset, kSubjectSize);
  ASSERT_EQ(subject.size(), 256u);
  ASSERT_EQ(sender.substr(kSenderSize - 2), "  ");
  ASSERT_EQ(recipient.back(), '\xc2');

  const Armored armored = armor(buffer);
  ASSERT_EQ(armored.status, CORVANE_OK);
  EXPECT_EQ(armored.text, expected_armor(buffer, sender, recipient, subject));
  const Dearmored back = dearmor(armored.text);
  ASSERT_EQ(back.status, CORVANE_OK);
  EXPECT_EQ(back.envelope, buffer);
  EXPECT_EQ(test::open(back.envelope, nullptr).status, CORVANE_ERR_INVALID);
}

// A control byte in a header text is written as a space in its readable
// line, so no text can add header lines, move the start of the body or
// drive a terminal; so is every fifth dash in a row, so no text can spell a
// marker line. The envelope keeps the exact bytes.
TEST(Armor, ControlBytesAndMarkerDashesInHeaderTextsBecomeSpaces) {
  const struct {
    const char *sender;
    const char *recipient;
    const char *subject;
    std::string subject_line;
  } kCases[] = {
      {"alice@example.org", "bob@example.org",
       "hi\nSender: mallory@example.org",
       "Subject: hi Sender: mallory@example.org"},
      // An empty line inside the subject, followed by alphabet characters.
      {"alice@example.org", "bob@example.org",
       "a\n\nQUJDRA==", "Subject: a  QUJDRA=="},
      {"alice@example.org", "bob@example.org", "one\r\n\r\nQUJD\r",
       "Subject: one    QUJD "},
      {"eve\r\n\n", "\nbob", "\n", "Subject:  "},
      // A subject that spells the end marker would end the block before it
      // has begun.
      {"alice@example.org", "bob@example.org", "-----END CORVANE ENVELOPE-----",
       "Subject: ---- END CORVANE ENVELOPE---- "},
      {"-----BEGIN CORVANE ENVELOPE-----", "bob@example.org",
       "---------- -----x----", "Subject: ---- ----  ---- x----"},
      // Five dashes not in one run stay dashes.
      {"alice@example.org", "bob@example.org", "x-y-z-w-v-u",
       "Subject: x-y-z-w-v-u"},
      // Terminal escapes: a window title and a screen clear.
      {"alice@example.org", "bob@example.org", "hi\033]0;pwned\a\033[2J",
       "Subject: hi ]0;pwned  [2J"},
      {"a\tb\x01\x1f\x7f", "\x7f\x7f\x08bob", "\t\x0b\x0c tab",
       "Subject:     tab"},
      // C1 controls in UTF-8, both bytes each; the characters around them,
      // a lone C2 and the C2 of a non-control (no-break space) are kept.
      {"\xc2\x80\xc2\x9f-alice", "bob\xc2\x85",
       "\xc2\x9b"
       "2J \xc2\xc2\x8d \xc2\xa0\xc2\x7f\xc2 \xc3\xa9",
       "Subject:   2J \xc2   \xc2\xa0\xc2 \xc2 \xc3\xa9"},
      {"alice@example.org", "bob@example.org", "\xc2", "Subject: \xc2"},
      // Lone bytes 0x80 to 0x9F (an 8-bit terminal's C1 controls) become
      // spaces; the same bytes inside a UTF-8 character stay.
      {"\x9b"
       "2J",
       "bob\x85", "\xe2\x82\xac \xc4\x80 \x80\x9f \xe2\x82",
       "Subject: \xe2\x82\xac \xc4\x80    \xe2 "},
      // Bidirectional controls would show the text reordered.
      {"alice\xe2\x80\xae",
       "\xe2\x81\xa6"
       "bob\xe2\x81\xa9",
       "gpj.\xe2\x80\xae"
       "exe \xd8\x9c\xe2\x80\x8e\xe2\x80\x8f "
       "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad "
       "\xe2\x81\xa7\xe2\x81\xa8 \xe2\x80\xa7\xe2\x81\xb0",
       "Subject: gpj.   exe " + std::string(8, ' ') + " " +
           std::string(12, ' ') + " " + std::string(6, ' ') +
           " \xe2\x80\xa7\xe2\x81\xb0"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.subject);
    test::SealArgs args;
    args.sender = c.sender;
    args.recipient = c.recipient;
    args.subject = c.subject;
    const Bytes envelope = test::seal(test::bytes_of("mended"), args);
    const Armored armored = armor(envelope);
    ASSERT_EQ(armored.status, CORVANE_OK);
    const std::vector<std::string> lines = lines_of(armored.text);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[3], "Sender: " + mended(c.sender));
    EXPECT_EQ(lines[4], "Recipient: " + mended(c.recipient));
    EXPECT_EQ(lines[5], c.subject_line);
    EXPECT_EQ(lines[5], "Subject: " + mended(c.subject));
    EXPECT_EQ(lines[6], "") << "the body must follow the Subject line";
    EXPECT_TRUE(free_of_controls(armored.text));
    EXPECT_EQ(armored.text.find("-----", std::strlen(kBegin)),
              armored.text.rfind(kEnd));

    const Dearmored back = dearmor(armored.text);
    ASSERT_EQ(back.status, CORVANE_OK);
    EXPECT_EQ(back.envelope, envelope);
    corvane_envelope_header header;
    EXPECT_EQ(test::open(back.envelope, args.passphrase, &header).status,
              CORVANE_OK);
    EXPECT_STREQ(header.subject, c.subject);
    EXPECT_STREQ(header.sender, c.sender);
    EXPECT_STREQ(header.recipient, c.recipient);
  }
}

struct ReaderCase {
  const char *name;
  std::function<std::string(const std::string &armored)> text;
  corvane_status status;
  // For a readable block: the status of opening what came out, and whether
  // it is the armored envelope byte for byte.
  corvane_status open_status = CORVANE_OK;
  bool same_envelope = true;
};

class Reader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    envelope_ = new Bytes(test::seal(test::pattern(100), args_));
    armored_ = new std::string(armor(*envelope_).text);
  }
  static void TearDownTestSuite() {
    delete envelope_;
    delete armored_;
  }
  static inline const test::SealArgs args_{};
  static inline Bytes *envelope_ = nullptr;
  static inline std::string *armored_ = nullptr;
};

size_t body_start(const std::string &text) { return text.find("\n\n") + 2; }

std::string without_blank_line(const std::string &text) {
  std::string out = text;
  out.erase(body_start(text) - 1, 1);
  return out;
}

TEST_F(Reader, FindsTheBlockOrRefusesWithItsStatus) {
  const std::string other = armor(test::seal(test::bytes_of("second"))).text;
  const ReaderCase kCases[] = {
      {"as written", [](auto &a) { return a; }, CORVANE_OK},
      {"CR LF throughout", [](auto &a) { return crlf(a); }, CORVANE_OK},
      {"CR LF block, LF text with blank lines after",
       [](auto &a) { return crlf(a) + "\n\n-- \nAlice\n\n"; }, CORVANE_OK},
      // "\n\n" is looked for first, even after a "\r\n\r\n": the body
      // then starts at the fourth line and is no envelope.
      {"LF blank line inside a CR LF body",
       [](auto &a) {
         std::string t = crlf(a);
         const size_t third_line_end =
             t.find("\r\n", t.find("\r\n\r\n") + 4 + size_t{2} * 66);
         return t.insert(third_line_end + 2, "\n\n");
       },
       CORVANE_OK, CORVANE_ERR_INVALID, false},
      {"mail text before and after",
       [](auto &a) {
         return "Hi Bob,\n\nthe figures:\n\n-----\n" + a + "\n-- \nAlice\n\n";
       },
       CORVANE_OK},
      {"first of two blocks", [&](auto &a) { return a + other; }, CORVANE_OK},
      {"end marker before the begin marker", [](auto &a) { return kEnd + a; },
       CORVANE_ERR_INVALID},
      {"no begin marker", [](auto &a) { return a.substr(std::strlen(kBegin)); },
       CORVANE_ERR_INVALID},
      {"begin marker missing its last dash",
       [](auto &a) { return std::string(a).erase(std::strlen(kBegin) - 2, 1); },
       CORVANE_ERR_INVALID},
      {"no end marker",
       [](auto &a) { return a.substr(0, a.size() - std::strlen(kEnd)); },
       CORVANE_ERR_INVALID},
      {"empty text", [](auto &) { return std::string(); }, CORVANE_ERR_INVALID},
      {"no blank line", [](auto &a) { return without_blank_line(a); },
       CORVANE_ERR_INVALID},
      {"no blank line, CR LF",
       [](auto &a) { return crlf(without_blank_line(a)); },
       CORVANE_ERR_INVALID},
      {"blank lines only after the end marker",
       [](auto &a) { return without_blank_line(a) + "\n\r\n\r\n"; },
       CORVANE_ERR_INVALID},
      {"begin marker overlapping the end marker",
       [](auto &) {
         return std::string(
             "-----BEGIN CORVANE ENVELOPE-----END CORVANE "
             "ENVELOPE-----\n\n");
       },
       CORVANE_ERR_INVALID},
      {"one body character deleted",
       [](auto &a) { return std::string(a).erase(body_start(a) + 10, 1); },
       CORVANE_ERR_INVALID},
      // Four characters are one group: three ciphertext bytes go missing.
      {"four body characters deleted",
       [](auto &a) {
         const size_t last_line =
             a.rfind('\n', a.size() - std::strlen(kEnd) - 2) + 1;
         return std::string(a).erase(last_line, 4);
       },
       CORVANE_OK, CORVANE_ERR_INVALID, false},
      {"foreign bytes inside the body",
       [](auto &a) {
         std::string t = a;
         const size_t b = body_start(a);
         t.insert(b + 200, " \t-*.\x80\xff\r");
         t.insert(b + 100, "\x01~ ");
         t.insert(b + 3, ">");
         t.insert(b, "  ");
         return t;
       },
       CORVANE_OK},
      {"body line ends mixed LF and CR LF",
       [](auto &a) {
         std::string t = a;
         return t.insert(body_start(a) + 64 + 65, "\r");
       },
       CORVANE_OK},
      {"body lines indented and trailing spaces",
       [](auto &a) {
         const size_t b = body_start(a);
         return a.substr(0, b) + replace_all(a.substr(b), "\n", "  \n  ");
       },
       CORVANE_OK},
      {"body rewrapped at 76 characters",
       [](auto &a) {
         const size_t b = body_start(a);
         const size_t e = a.size() - std::strlen(kEnd);
         const std::string body = replace_all(a.substr(b, e - b), "\n", "");
         std::string t = a.substr(0, b);
         for (size_t i = 0; i < body.size(); i += 76) {
           t += body.substr(i, 76) + "\n";
         }
         return t + kEnd;
       },
       CORVANE_OK},
      {"end marker right after the last body character",
       [](auto &a) {
         std::string t = a;
         return t.erase(a.size() - std::strlen(kEnd) - 1, 1);
       },
       CORVANE_OK},
      {"empty body", [](auto &) { return std::string(kBegin) + "\n" + kEnd; },
       CORVANE_OK, CORVANE_ERR_INVALID, false},
      // Every byte of the body is kept: the filtered copy is full.
      {"three base64 characters right before the end marker",
       [](auto &) { return std::string(kBegin) + "\nQUJ" + kEnd; },
       CORVANE_ERR_INVALID},
      {"four base64 characters right before the end marker",
       [](auto &) { return std::string(kBegin) + "\nQUJD" + kEnd; }, CORVANE_OK,
       CORVANE_ERR_INVALID, false},
      // As mail programs and editors pass a block on.
      {"a space at the end of every line, markers too",
       [](auto &a) { return decorated(a, "", "", " "); }, CORVANE_OK},
      {"a blank line of spaces and tabs",
       [](auto &a) { return std::string(a).insert(body_start(a) - 1, " \t"); },
       CORVANE_OK},
      {"indented, the blank line empty",
       [](auto &a) { return decorated(a, "    ", ""); }, CORVANE_OK},
      {"indented by a tab, the blank line too",
       [](auto &a) { return decorated(a, "\t", "\t"); }, CORVANE_OK},
      {"quoted, a bare '>' as the blank line",
       [](auto &a) { return decorated(a, "> ", ">"); }, CORVANE_OK},
      {"quoted twice, trailing spaces, CR LF",
       [](auto &a) { return crlf(decorated(a, "> > ", "> >", " ")); },
       CORVANE_OK},
      {"quoted in a mail with text around it",
       [](auto &a) {
         return "Bob wrote:\n" + decorated(a, "> ", ">") + "\nThanks!\n";
       },
       CORVANE_OK},
      // The empty line is looked for first: a blank line above the header
      // lines would start the body at their alphabet characters.
      {"a line of spaces above the header lines",
       [](auto &a) {
         return std::string(a).insert(std::strlen(kBegin), "  \n");
       },
       CORVANE_OK},
      {"quoted without a blank line",
       [](auto &a) { return decorated(without_blank_line(a), "> ", ">"); },
       CORVANE_ERR_INVALID},
      {"a blank line of spaces only after the end marker",
       [](auto &a) { return without_blank_line(a) + "  \n"; },
       CORVANE_ERR_INVALID},
      {"a blank line holding a dash after its quote mark",
       [](auto &a) { return decorated(a, "> ", "> -"); }, CORVANE_ERR_INVALID},
      {"a CR before the quote mark is no blank line",
       [](auto &a) { return decorated(a, "", "\r>"); }, CORVANE_ERR_INVALID},
      // A line end the armor's own layout expects, replaced by an alphabet
      // character, is one character too many, not a line end.
      {"middle line end replaced by a base64 character",
       [](auto &a) {
         std::string t = a;
         t[body_start(a) + 2 * 65 - 1] = 'A';
         return t;
       },
       CORVANE_ERR_INVALID},
      {"CR of a CR LF line end replaced by a base64 character",
       [](auto &a) {
         std::string t = crlf(a);
         t[t.find("\r\n\r\n") + 4 + size_t{2} * 66 + 64] = 'A';
         return t;
       },
       CORVANE_ERR_INVALID},
  };
  for (const ReaderCase &c : kCases) {
    SCOPED_TRACE(c.name);
    const Dearmored got = dearmor(c.text(*armored_));
    ASSERT_EQ(got.status, c.status);
    if (c.status != CORVANE_OK) {
      continue;
    }
    EXPECT_EQ(got.envelope == *envelope_, c.same_envelope);
    EXPECT_EQ(test::open(got.envelope, args_.passphrase).status, c.open_status);
  }
}

// The reader stops at the first end marker: the tool hands it a text of
// many blocks one block at a time, and a reader that went on to the text's
// end would read that text once for every block. So the bytes after the
// marker here run into a page that cannot be read, with no zero byte
// before it; only a reader that looks far past the block faults. The
// filler is far longer than the marker search reads ahead of a block of
// this size.
TEST(Armor, ReadsNothingAfterTheFirstEndMarker) {
  const Bytes envelope = test::seal(test::pattern(100));
  const std::string armored = armor(envelope).text;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t filler = size_t{64} * 1024;
  const size_t readable = (armored.size() + filler + page - 1) / page * page;
  void *map = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto *bytes = static_cast<char *>(map);
  std::memset(bytes, 'x', readable);
  std::copy(armored.begin(), armored.end(), bytes);  // no terminator
  ASSERT_EQ(mprotect(bytes + readable, page, PROT_NONE), 0);

  uint8_t *out = nullptr;
  uint64_t out_len = 0;
  EXPECT_EQ(corvane_dearmor(bytes, &out, &out_len), CORVANE_OK);
  EXPECT_EQ(Bytes(out, out + out_len), envelope);
  std::free(out);
  munmap(map, readable + page);
}

// What a reader that sees one line at a time makes of each line.
TEST(ArmorLines, ClassifiesALineOnceItsPrefixAndTrailingBlanksAreGone) {
  const struct {
    const char *line;
    ArmorLine kind;
  } kCases[] = {
      {"-----BEGIN CORVANE ENVELOPE-----", ArmorLine::kBegin},
      {"> > -----BEGIN CORVANE ENVELOPE----- \t\r", ArmorLine::kBegin},
      {"\t-----END CORVANE ENVELOPE-----", ArmorLine::kEnd},
      {">>-----END CORVANE ENVELOPE-----\r", ArmorLine::kEnd},
      {"", ArmorLine::kBlank},
      {"  \t ", ArmorLine::kBlank},
      {">", ArmorLine::kBlank},
      {"> > \r", ArmorLine::kBlank},
      {"\r>", ArmorLine::kOther},
      {"> -", ArmorLine::kOther},
      {"x -----BEGIN CORVANE ENVELOPE-----", ArmorLine::kOther},
      {"-----BEGIN CORVANE ENVELOPE----", ArmorLine::kOther},
      {"> QUJDRA==", ArmorLine::kOther},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(classify_armor_line(c.line), c.kind);
  }
}

// Large enough for the huge-page allocations and many full lines.
TEST(Armor, MultiMebibyteBufferRoundTrips) {
  const Bytes buffer = test::pattern((5u << 20) + 1);
  const Armored armored = armor(buffer);
  ASSERT_EQ(armored.status, CORVANE_OK);
  EXPECT_EQ(dearmor(armored.text).envelope, buffer);
  EXPECT_EQ(dearmor(crlf(armored.text)).envelope, buffer);
}

// Made once by this library from the golden envelope and committed: the
// text format may not drift.
TEST(GoldenArmor, MatchesTheGoldenEnvelope) {
  const Bytes envelope = read_file(CORVANE_TEST_DATA_DIR "/golden.envelope");
  const Bytes text = read_file(CORVANE_TEST_DATA_DIR "/golden.armor");
  ASSERT_EQ(envelope.size(), kHeaderSize + 44);
  const std::string golden(text.begin(), text.end());
  EXPECT_EQ(armor(envelope).text, golden);
  const Dearmored back = dearmor(golden);
  ASSERT_EQ(back.status, CORVANE_OK);
  EXPECT_EQ(back.envelope, envelope);
  EXPECT_EQ(test::open(back.envelope, "golden passphrase, sealed once").status,
            CORVANE_OK);
}

}  // namespace
}  // namespace corvane
