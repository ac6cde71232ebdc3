// SPDX-License-Identifier: Apache-2.0
// The walk of a mail in a file against the search of it in memory: the same
// shape, messages, parts (where, and their decoded bytes) and refusals, for
// the mail corpus and for mails that put the walk's limits and its window
// edges to the test.
#include "mail_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "failure.h"
#include "frontends/file_io.h"
#include "frontends/spool.h"
#include "mail.h"
#include "mail_walk.h"

namespace corvane::cli {
namespace {

// Walks the same mail twice, through find_envelopes on a buffer and through walk_mail_file on a
// spool, and requires the same outcome. in_memory and from_file each reduce their walk to a Walked
// record, and expect_same_walk compares the two, with the memory side as the reference. The mails
// come from a corpus directory and from builders that place chosen bytes around multiples of the
// read window or go just past a limit. The last test compares nothing: it makes the walk's own
// spool fail and checks the message.
struct Part {
  std::string where;
  std::string bytes;
  bool operator==(const Part &) const = default;
};

// When a walk is refused, the shape and counts keep these defaults while found may already hold
// parts, so only refused is then worth comparing.
struct Walked {
  InputSearch::Shape shape = InputSearch::kText;
  size_t messages = 0;
  size_t parts = 0;
  std::vector<Part> found;
  std::optional<std::string> refused;  // a Failure's exit code and cause
};

std::string refusal(const Failure &failure) {
  return std::to_string(failure.exit_code) + ": " + failure.cause;
}

Walked in_memory(const std::string &mail) {
  std::vector<uint8_t> input(mail.begin(), mail.end());
  // One byte past the mail; the search is given mail.size(), which does not count it.
  input.push_back(0);
  Walked walked;
  SearchOptions options;
  options.on_part = [&](const Location &where, const uint8_t *bytes,
                        size_t len) {
    // Copies the bytes, so the record does not depend on how long the search keeps its buffer.
    walked.found.push_back(
        {describe(where),
         std::string(reinterpret_cast<const char *>(bytes), len)});
  };
  try {
    const InputSearch search =
        find_envelopes(input.data(), mail.size(), options);
    walked.shape = search.shape;
    walked.messages = search.messages;
    walked.parts = search.parts;
  } catch (const Failure &failure) {
    walked.refused = refusal(failure);
  }
  return walked;
}

std::string read_whole(int fd, uint64_t size) {
  std::string bytes(size, '\0');
  EXPECT_TRUE(pread_all(fd, 0, reinterpret_cast<uint8_t *>(bytes.data()),
                        bytes.size()));
  return bytes;
}

// The mail from a spool, as the tool holds a piped mail. The second part,
// and every eighth after it, is taken and read after the walk: it holds its
// own bytes still, and the spool that follows it is a new one.
Walked from_file(const std::string &mail,
                 std::optional<InputSearch::Shape> memory_shape) {
  Spool spool;
  EXPECT_EQ(spool.open(), CORVANE_OK);
  EXPECT_EQ(spool.write_at(0, reinterpret_cast<const uint8_t *>(mail.data()),
                           mail.size()),
            CORVANE_OK);
  Walked walked;
  walked.shape = mail_shape_of_file(spool.fd(), mail.size());
  // No shape is passed when the memory search was refused, because its record then holds only the
  // default.
  if (memory_shape.has_value()) {
    EXPECT_EQ(walked.shape, *memory_shape);
  }
  // Other shapes have no parts to walk. The counts stay 0, and expect_same_walk then requires the
  // memory search to have counted none either.
  if (walked.shape != InputSearch::kMail &&
      walked.shape != InputSearch::kMailbox) {
    return walked;
  }
  // Holds an index into found rather than a pointer, because later push_backs may move the
  // elements.
  struct Taken {
    size_t index;
    int fd;
    uint64_t size;
  };
  std::vector<Taken> taken;
  try {
    const MailWalk walk = walk_mail_file(
        spool.fd(), mail.size(), walked.shape, [&](MailPartFile &part) {
          walked.found.push_back({describe(part.where), ""});
          // The current part is already in found, so size() is its number counted from 1: parts 2,
          // 10, 18 and so on are taken.
          if (walked.found.size() % 8 == 2) {
            // Tells the walk that the descriptor now belongs to this function, which closes it
            // after the late read below.
            part.taken = true;
            taken.push_back({walked.found.size() - 1, part.fd, part.size});
          } else {
            walked.found.back().bytes = read_whole(part.fd, part.size);
          }
        });
    walked.messages = walk.messages;
    walked.parts = walk.parts;
  } catch (const Failure &failure) {
    walked.refused = refusal(failure);
  }
  // Runs after a refusal too, so the descriptors taken before it are still closed.
  for (Taken &part : taken) {
    walked.found[part.index].bytes = read_whole(part.fd, part.size);
    close_fd(part.fd);
  }
  return walked;
}

void expect_same_walk(const std::string &mail) {
  const Walked memory = in_memory(mail);
  const Walked file = from_file(
      mail, memory.refused ? std::nullopt : std::optional(memory.shape));
  EXPECT_EQ(file.refused, memory.refused);
  // A refused memory search left its counts unset, so there is nothing further to compare.
  if (memory.refused) {
    return;
  }
  EXPECT_EQ(file.messages, memory.messages);
  EXPECT_EQ(file.parts, memory.parts);
  // Must stop the test on a mismatch, since the loop uses one index for both lists.
  ASSERT_EQ(file.found.size(), memory.found.size());
  for (size_t i = 0; i < file.found.size(); ++i) {
    EXPECT_EQ(file.found[i].where, memory.found[i].where);
    // EXPECT_EQ would print both byte strings on failure, and a part can be megabytes long; this
    // prints only where it lies.
    EXPECT_TRUE(file.found[i].bytes == memory.found[i].bytes)
        << "the bytes of " << file.found[i].where << " differ";
  }
}

TEST(MailStream, CorpusWalksAlike) {
  size_t mails = 0;
  for (const auto &entry :
       std::filesystem::directory_iterator(CORVANE_MAIL_CORPUS)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string mail((std::istreambuf_iterator<char>(in)),
                           std::istreambuf_iterator<char>());
    expect_same_walk(mail);
    const InputSearch::Shape shape = in_memory(mail).shape;
    // Adds 1 for a mail or mailbox. A refused file keeps the default kText and is not counted.
    mails += shape == InputSearch::kMail || shape == InputSearch::kMailbox;
  }
  EXPECT_GT(mails, 0u);  // the corpus was found
}

// The piece the walk reads a file in; edges of it fall inside the lines
// that split a mailbox and that count as boundaries.
constexpr size_t kWindow = kChunkSize;

// Leaves the header block open: the caller's fields must end in an empty line unless the mail is
// meant to have no header end.
std::string head(const std::string &fields = "") {
  return "From: a@example.org\nTo: b@example.org\nMIME-Version: 1.0\n" + fields;
}

// Writes parts + 1 lines starting with "--", the closing one included. The line feed before a
// boundary belongs to the boundary in MIME, so an empty part_body makes a part of zero bytes.
std::string multipart(size_t parts, const std::string &part_body) {
  std::string mail = head("Content-Type: multipart/mixed; boundary=b\n\n");
  for (size_t i = 0; i < parts; ++i) {
    mail += "--b\nContent-Type: text/plain\n\n" + part_body + "\n";
  }
  return mail + "--b--\n";
}

// Makes depth multiparts, b0 outermost, with one text part in the innermost.
std::string nested(int depth) {
  std::string mail = head("Content-Type: multipart/mixed; boundary=b0\n\n");
  std::string tail;
  for (int i = 1; i < depth; ++i) {
    const std::string b = "b" + std::to_string(i);
    mail += "--b" + std::to_string(i - 1) +
            "\nContent-Type: multipart/mixed; boundary=" + b + "\n\n";
    // Prepended, so that inner boundaries close first: for depth 3 the tail is --b1-- and then
    // --b0--, after the --b2-- written below.
    tail = "--b" + std::to_string(i - 1) + "--\n" + tail;
  }
  mail += "--b" + std::to_string(depth - 1) +
          "\nContent-Type: text/plain\n\ndeep\n--b" +
          std::to_string(depth - 1) + "--\n";
  return mail + tail;
}

// A text body of `lines` lines starting with "--", after `pad` bytes that
// put the first of them where `edge_at` says against a window's edge.
std::string dashes(size_t lines, ptrdiff_t edge_at) {
  std::string mail = head("Content-Type: text/plain\n\n");
  const size_t first = static_cast<size_t>(kWindow + edge_at);
  // The padding and its line feed end just before offset first, so the first "--" starts exactly
  // there. With edge_at -1 the window edge falls between its two dashes. The header must be
  // shorter than first, or the subtraction wraps.
  mail += std::string(first - mail.size() - 1, 'x') + "\n";
  for (size_t i = 0; i < lines; ++i) {
    mail += "--\n";
  }
  return mail;
}

std::string mbox_message(const std::string &subject, const std::string &body) {
  return "From someone Thu Dec 24 05:07:38 2026\n" +
         head("Subject: " + subject + "\n\n") + body + "\n";
}

// Two messages, the second's "From " line at `edge_at` from a window edge.
std::string mailbox_split_at(ptrdiff_t edge_at) {
  std::string first = mbox_message("one", "");
  const size_t second = static_cast<size_t>(kWindow + edge_at);
  // Inserted before the final line feed, which makes the first message exactly second bytes long,
  // so the next "From " starts at that offset. With edge_at -3 the edge falls after "Fro".
  first.insert(first.size() - 1, std::string(second - first.size(), 'y'));
  return first + mbox_message("two", "body\nFrom here on, unescaped\n\nend");
}

// Mixes character references, escaped UTF-8 and tags, so several decoding steps meet the window
// edges. 60000 paragraphs make about 2.7 million bytes.
std::string html(size_t paragraphs) {
  std::string mail = head(
      "Content-Type: text/html; charset=utf-8\n"
      "Content-Transfer-Encoding: quoted-printable\n\n");
  for (size_t i = 0; i < paragraphs; ++i) {
    mail +=
        "<p>line&nbsp;" + std::to_string(i) + " caf=C3=A9 =C2=A0<br>x</p>\n";
  }
  return mail;
}

std::string base64_body(size_t len) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string mail = head(
      "Content-Type: application/octet-stream\n"
      "Content-Transfer-Encoding: base64\n\n");
  for (size_t i = 0; i < len; ++i) {
    // The i / 76 term makes each line start 21 digits after the one before (76 * 7 + 1 = 533, and
    // 533 % 64 = 21), so lines repeat only after 64, and a piece lost or read twice shows up.
    mail += kDigits[(i * 7 + i / 76) % 64];
    if (i % 76 == 75) {
      mail += "\r\n";
    }
  }
  return mail + "\n";
}

// Holds a function rather than the text, so a large mail is built only when its case runs.
struct Case {
  const char *name;
  std::function<std::string()> mail;
};

const Case kCases[] = {
    {"parts_10000", [] { return multipart(10000, "p"); }},
    {"parts_10001_refused", [] { return multipart(10001, "p"); }},
    {"nested_31_found", [] { return nested(31); }},
    {"nested_40_cut", [] { return nested(40); }},
    {"empty_part", [] { return multipart(2, ""); }},
    {"no_body", [] { return head("Subject: s\n\n"); }},
    {"dashes_20000_on_an_edge", [] { return dashes(20000, 0); }},
    {"dashes_20001_edge_in_lf", [] { return dashes(20001, 0); }},
    {"dashes_20001_edge_in_dashes", [] { return dashes(20001, -1); }},
    {"dashes_20001_edge_after", [] { return dashes(20001, 1); }},
    {"dashes_20001_edge_before", [] { return dashes(20001, -2); }},
    {"mailbox_split_on_an_edge", [] { return mailbox_split_at(0); }},
    {"mailbox_split_edge_in_from", [] { return mailbox_split_at(-3); }},
    {"mailbox_split_edge_in_lf", [] { return mailbox_split_at(-1); }},
    {"mailbox_split_edge_after", [] { return mailbox_split_at(2); }},
    {"mailbox_header_block_over_an_edge",
     [] {
       std::string mail = mbox_message("one", "");
       mail += "From x\nX-Pad: " + std::string(kWindow, 'z') +
               "\nSubject: s\n\nbody\n";
       return mail;
     }},
    {"mailbox_from_line_without_header_block",
     [] { return mbox_message("one", "a") + "From x\nnot a field\n\n"; }},
    {"html_over_several_windows", [] { return html(60000); }},
    {"base64_over_several_windows", [] { return base64_body(3 * kWindow); }},
    {"mail_without_header_end", [] { return head("Subject: s"); }},
    // Held past the limit at a piece's end only where pieces end at
    // multiples of one, not counted from the break of the run before.
    {"html_tag_over_the_limit_after_a_break",
     [] {
       return head("Content-Type: text/html\n\n") + "<p>" +
              std::string(HtmlText::kPiece * 7 / 4, 'x') + " </p><p title=\"" +
              std::string(HtmlText::kMaxHeld + HtmlText::kPiece * 5 / 8, 'w') +
              "\">x</p>\n";
     }},
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class MailStreamCase : public testing::TestWithParam<Case> {};

TEST_P(MailStreamCase, WalksAlike) { expect_same_walk(GetParam().mail()); }

std::string case_name(const testing::TestParamInfo<Case> &param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Mail, MailStreamCase, testing::ValuesIn(kCases),
                         case_name);

// What an HTML part shows, held in memory and walked from a file: an
// armored block in a comment stays unseen however long the comment, one in
// a long run of text is shown, and a token the parser would have to hold
// whole beyond its limit is refused.
TEST(MailStream, HtmlShowsTextNotComments) {
  const std::string armor =
      std::string(CORVANE_ARMOR_BEGIN) + "\n\nAAAA\n" CORVANE_ARMOR_END "\n";
  const std::string lines = [] {
    std::string text;
    while (text.size() < 3 * HtmlText::kPiece / 2) {
      text += std::string(70, 'x') + "\n";
    }
    return text;
  }();
  std::string words = lines;  // one line of them
  std::replace(words.begin(), words.end(), '\n', ' ');
  // Held past the limit when a piece ends, wherever the pieces fall.
  const std::string over_cap(HtmlText::kMaxHeld + HtmlText::kPiece, 'w');
  const std::string refused =
      "7: the mail holds HTML with a tag, a comment or a run of text without "
      "white space longer than 4 MiB, more than corvane reads";
  struct HtmlCase {
    const char *name;
    std::string html;
    bool shown;
    std::optional<std::string> refused;
  };
  const HtmlCase cases[] = {
      {"armor_in_a_short_comment",
       "<pre><!-- " + armor + " --></pre>",
       false,
       {}},
      {"armor_in_a_comment_over_a_break",
       "<pre><!-- " + lines + armor + " --></pre>",
       false,
       {}},
      {"armor_after_a_long_run", "<pre>" + lines + armor + "</pre>", true, {}},
      {"armor_after_long_words",
       "<p>" + words + "</p><pre>" + armor + "</pre>",
       true,
       {}},
      {"run_without_white_space_over_the_limit", "<p>" + over_cap + "</p>",
       false, refused},
      {"attribute_over_the_limit", "<p title=\"" + over_cap + "\">x</p>", false,
       refused},
      {"comment_over_the_limit", "<!-- " + over_cap + " -->", false, refused},
  };
  for (const HtmlCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mail = head("Content-Type: text/html\n\n") +
                             "<html><body>" + c.html +
                             "<p>end</p></body></html>\n";
    for (const Walked &walked :
         {in_memory(mail), from_file(mail, InputSearch::kMail)}) {
      EXPECT_EQ(walked.refused, c.refused);
      if (c.refused) {
        continue;
      }
      ASSERT_EQ(walked.found.size(), 1u);
      EXPECT_EQ(
          walked.found[0].bytes.find(CORVANE_ARMOR_BEGIN) != std::string::npos,
          c.shown);
      EXPECT_NE(walked.found[0].bytes.find("end"), std::string::npos);
    }
  }
}

// What the parser would keep in memory of a message, its header fields and
// the text around its parts, is refused past the limit, held in memory and
// walked from a file alike; the contents of leaf parts are not counted.
TEST(MailStream, KeptTextWithinItsLimit) {
  // Lines of text a little past the limit, and well within it; long lines,
  // so that the test stays quick under valgrind.
  const auto text = [](size_t len, char first) {
    std::string lines;
    while (lines.size() <= len) {
      lines += first + std::string(1000, 'x') + "\n";
    }
    return lines;
  };
  const std::string over = text(KeptText::kMaxKept, 't');
  const std::string within = text(KeptText::kMaxKept / 2, 't');
  const std::string folded = text(KeptText::kMaxKept, ' ');
  const std::string mixed = "Content-Type: multipart/mixed; boundary=b\n\n";
  const std::string part = "--b\nContent-Type: text/plain\n\nx\n";
  const std::optional<std::string> refused =
      "7: the mail holds more than 4 MiB of header fields and of text around "
      "its MIME parts in one message, more than corvane reads";
  struct KeptCase {
    const char *name;
    std::string mail;
    std::optional<std::string> refused;
  };
  const KeptCase cases[] = {
      {"folded_header_field", head("X-Folded: a\n" + folded + "\n") + "x\n",
       refused},
      {"preamble", head(mixed) + over + part + "--b--\n", refused},
      {"epilogue", head(mixed) + part + "--b--\n" + over, refused},
      {"preamble_within_the_limit",
       head(mixed) + within + part + "--b--\n",
       {}},
      {"leaf_content",
       head(mixed) + "--b\nContent-Type: text/plain\n\n" + over + "--b--\n",
       {}},
      {"mail_without_content_type", head("\n") + over, {}},
      // An inner boundary after its end is text of the outer multipart.
      {"inner_boundary_after_its_end",
       head("Content-Type: multipart/mixed; boundary=a\n\n") + "--a\n" + mixed +
           part + "--b--\n" + part + over + "--a--\n",
       refused},
      {"header_of_an_attached_message",
       head(mixed) + "--b\nContent-Type: message/rfc822\n\nSubject: s\n" +
           "X-Folded: a\n" + folded + "\nx\n--b--\n",
       refused},
      {"header_of_a_digest_part",
       head("Content-Type: multipart/digest; boundary=b\n\n") +
           "--b\n\nX-Folded: a\n" + folded + "\nx\n--b--\n",
       refused},
      {"two_content_types",
       head(mixed) +
           "--b\nContent-Type: text/plain\nContent-Type: multipart/mixed; "
           "boundary=c\n\n" +
           over + "--b--\n",
       refused},
  };
  for (const KeptCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(in_memory(c.mail).refused, c.refused);
    EXPECT_EQ(from_file(c.mail, InputSearch::kMail).refused, c.refused);
  }
}

// What the walk itself refuses to take quietly: a spool it cannot make.
TEST(MailStream, SpoolThatCannotBeMadeNamesTmpdir) {
  const std::string mail = multipart(1, "p");
  Spool spool;
  // Opened before TMPDIR changes, so the spool that fails is the one the walk makes for the part.
  ASSERT_EQ(spool.open(), CORVANE_OK);
  ASSERT_EQ(spool.write_at(0, reinterpret_cast<const uint8_t *>(mail.data()),
                           mail.size()),
            CORVANE_OK);
  const char *previous = std::getenv("TMPDIR");
  // Copied, because setenv may invalidate the pointer getenv returned.
  const std::string kept = previous != nullptr ? previous : "";
  setenv("TMPDIR", "/nonexistent-corvane-dir", 1);
  std::optional<std::string> refused;
  try {
    (void)walk_mail_file(spool.fd(), mail.size(), InputSearch::kMail,
                         [](MailPartFile &) {});
  } catch (const Failure &failure) {
    refused = refusal(failure);
  }
  // Restored before the check, for later tests in the same process. A variable that was unset is
  // removed again, not left empty.
  if (previous != nullptr) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  // If the walk throws no Failure, refused stays empty and this fails. The leading 2 is the exit
  // code that refusal puts before the cause.
  EXPECT_EQ(refused,
            "2: part 1 of the mail could not be decoded into a spool in "
            "$TMPDIR ('/nonexistent-corvane-dir'): No such file or directory; "
            "set TMPDIR to a writable directory with room");
}

}  // namespace
}  // namespace corvane::cli
