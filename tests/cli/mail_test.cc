// SPDX-License-Identifier: Apache-2.0
// Envelopes in mail as mail programs write it (mails made by Python's own
// MIME writer): transfer encodings, attachments, alternatives, mailboxes,
// --pick, inspect --json, binary envelopes with bytes after their end, HTML
// parts, blocks quoted, indented or padded, and what a damaged block says.
#include <cstddef>
#include <string>

#include "corvane.h"
#include "tool_harness.h"

namespace corvane::tool_test {
namespace {

// "python3 make_mail.py KIND [crlf] > m.eml && " for the case's mail.
std::string make(const std::string &kind, const char *line_ends = "") {
  return CORVANE_MAKE_MAIL " " + kind + " " + line_ends + " > m.eml && ";
}

// Where inspect found the envelopes, then the first one opened.
const std::string kFindAndOpen =
    "$C inspect m.eml | grep '^envelope' && "
    "$C open --passphrase-file pass.txt m.eml";

// msg.bin: bytes 0 to 255, three times.
const std::string kBinaryMessage = [] {
  std::string bytes;
  for (int i = 0; i < 3 * 256; ++i) {
    bytes += static_cast<char>(i % 256);
  }
  return bytes;
}();

const std::string kTime = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)";

const char kTrailing[] =
    "is followed by 792 bytes that are not part of it (its header announces "
    "32 message bytes); give one envelope at a time\n";

const Case kCases[] = {
    // Text bodies with non-ASCII text around the armor, in each transfer
    // encoding and with either line end.
    {.name = "base64_text_body",
     .command = make("base64_text") + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 1, line 3\n") + kMessage)},
    {.name = "base64_text_body_crlf",
     .command = make("base64_text", "crlf") + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 1, line 3\n") + kMessage)},
    // An envelope whose armor ends in "==" padding, so that the "=3D"
    // escapes must be undone.
    {.name = "quoted_printable_text_body",
     .command = "$C seal --from a@example.org --to b@example.org "
                "--no-passphrase -o odd.crv msg.bin 2>/dev/null && "
                "$C armor -o sealed.asc odd.crv && " +
                make("qp_text") +
                "grep -c '==$' sealed.asc && grep -c '=3D=3D$' m.eml && "
                "$C inspect m.eml | grep '^envelope' && $C open m.eml",
     .exit_code = 0,
     .out = exact("1\n1\nenvelope 1 of 1: part 1, line 3\n" +
                  std::string(kBinaryMessage)),
     .err = exact(kNoPassphraseNote)},
    {.name = "quoted_printable_text_body_crlf",
     .command = make("qp_text", "crlf") + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 1, line 3\n") + kMessage)},
    // Running out of memory while decoding a block is said as such, not
    // taken for a part without an envelope.
    {.name = "out_of_memory_while_decoding_a_part",
     .command = make("base64_text") +
                "NOMEM_AT_SIZE=792 LD_PRELOAD=" DEARMOR_NOMEM
                " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                "verify_asan_link_order=0 $C inspect m.eml",
     .exit_code = 6,
     .err = exact("corvane: cannot inspect: out of memory\n")},
    // Attachments.
    {.name = "binary_attachment",
     .command = make("binary_attachment") + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 2\n") + kMessage)},
    {.name = "armored_attachment_crlf",
     .command = make("armored_attachment", "crlf") + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 2, line 1\n") + kMessage)},
    {.name = "binary_attachment_with_bytes_after_the_envelope",
     .command = make("attachment_with_trailing_bytes") +
                "$C open --passphrase-file pass.txt -o out.txt m.eml",
     .exit_code = 7,
     .err = exact("corvane: cannot open: the envelope in part 2 is followed "
                  "by 4 bytes that are not part of it (its header announces "
                  "32 message bytes); give one envelope at a time\n"),
     .files = {{"out.txt", absent()}}},
    // multipart/alternative: the same envelope in the text and the HTML is
    // listed once; one in an HTML <pre> alone is found there, on the line
    // of the text the HTML shows.
    {.name = "alternative_text_and_html",
     .command = make("alternative_text_and_html") + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 1, line 3\n") + kMessage)},
    {.name = "alternative_html_pre",
     .command = make("alternative_html_only", "crlf") + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 2, line 2\n") + kMessage)},
    // A mailbox of three messages, envelopes in the second (armored) and
    // the third (attached, sealed without a passphrase).
    {.name = "mailbox_lists_and_picks",
     .command = make("mbox") + "$C inspect m.eml | grep -v '^[a-z]*: ' && "
                               "$C open --passphrase-file pass.txt m.eml && "
                               "$C open --pick 2 --no-passphrase m.eml",
     .exit_code = 0,
     .out = exact("envelope 1 of 2: message 2, part 1, line 3\n\n"
                  "envelope 2 of 2: message 3, part 2\n" +
                  std::string(kMessage) + kMessage),
     .err = exact(kNoPassphraseNote)},
    // Body lines starting with "From " that the writer did not escape: no
    // new message starts there, and the messages after them are read.
    {.name = "mailbox_with_unescaped_from_lines_in_bodies",
     .command = make("mbox_unescaped_from") +
                "grep -c '^From [mw]' m.eml && $C inspect m.eml | "
                "grep '^envelope'",
     .exit_code = 0,
     .out = exact("2\nenvelope 1 of 2: message 2, part 1, line 2\n"
                  "envelope 2 of 2: message 3, part 1, line 3\n")},
    {.name = "mailbox_as_json_lines",
     .command = make("mbox") + "$C inspect --json m.eml",
     .exit_code = 0,
     .out = matches(
         R"(\{"sender":"alice@example\.org","recipient":"bob@example\.org",)"
         R"("subject":"quarterly report","created":")" +
         kTime + R"(","expires":")" + kTime +
         R"(","expired":false,"passphrase":true,"user_flag":true,)"
         R"("message_length":32,"message_present":32,"created_unix":\d+,)"
         R"("expires_unix":\d+,"flags":3,"index":1,)"
         R"("found_in":"message 2, part 1, line 3","message_number":2,)"
         R"("part":"1","line":3\}
\{"sender":"a@example\.org","recipient":"b@example\.org","subject":"",)"
         R"("created":")" +
         kTime +
         R"(","expires":null,"expired":false,"passphrase":false,)"
         R"("user_flag":false,"message_length":32,"message_present":32,)"
         R"("created_unix":\d+,"expires_unix":0,"flags":0,"index":2,)"
         R"("found_in":"message 3, part 2","message_number":3,"part":"2",)"
         R"("line":null\}
)")},
    {.name = "dearmor_picks_from_a_mailbox",
     .command = make("mbox") + "$C dearmor -o first.crv m.eml && "
                               "$C dearmor --pick 2 -o second.crv m.eml",
     .exit_code = 0,
     .files = {{"first.crv", same_as("sealed.crv")},
               {"second.crv", same_as("nopass.crv")}}},
    {.name = "pick_beyond_the_last",
     .command = make("mbox") + "$C open --pick 3 --no-passphrase -o out.txt "
                               "m.eml",
     .exit_code = 7,
     .err = exact("corvane: cannot open: --pick 3 asks for envelope 3, but "
                  "the input holds only 2 envelopes\n"),
     .files = {{"out.txt", absent()}}},
    {.name = "dearmor_pick_beyond_the_last",
     .command = "$C dearmor --pick 2 -o x.crv mail.txt",
     .exit_code = 7,
     .err = exact("corvane: cannot dearmor: --pick 2 asks for envelope 2, "
                  "but the input holds only 1 envelope\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "pick_zero",
     .command = "$C open --pick 0 sealed.crv",
     .exit_code = 1,
     .err = exact("corvane: open: --pick is out of range (a whole number from "
                  "1 to 2147483647) (see 'corvane open --help')\n")},
    {.name = "forwarded_message",
     .command = make("forwarded") + kFindAndOpen,
     .exit_code = 0,
     .out =
         exact(std::string("envelope 1 of 1: part 2.1, line 3\n") + kMessage)},
    {.name = "mailbox_without_an_envelope",
     .command = make("mbox_without_envelope") + "$C inspect m.eml",
     .exit_code = 7,
     .err = exact("corvane: cannot inspect: 3 messages, 5 parts, no "
                  "envelope\n")},
    {.name = "mail_without_an_envelope",
     .command = make("no_envelope") + "$C open m.eml",
     .exit_code = 7,
     .err = exact("corvane: cannot open: 1 message, 2 parts, no envelope\n")},
    // Texts that are no mail are read as ever, several blocks listed.
    {.name = "two_armored_blocks_in_a_text",
     .command = "$C armor nopass.crv > nopass.asc && "
                "{ cat sealed.asc; echo; cat nopass.asc; } > two.txt && "
                "$C inspect two.txt | grep '^envelope' && "
                "$C open --pick 2 two.txt",
     .exit_code = 0,
     .out = exact("envelope 1 of 2: line 1\nenvelope 2 of 2: line 27\n" +
                  std::string(kMessage)),
     .err = exact(kNoPassphraseNote)},
    {.name = "quoted_begin_marker_before_the_block",
     .command = "{ echo '> -----BEGIN CORVANE ENVELOPE-----'; echo; "
                "cat sealed.asc; } > q.txt && "
                "$C open --passphrase-file pass.txt q.txt",
     .exit_code = 0,
     .out = exact(kMessage)},
    {.name = "text_with_a_header_like_first_line",
     .command = "{ printf 'Note: see below\\nno header line\\n\\n'; "
                "cat sealed.asc; } > t.txt && $C inspect t.txt | head -n 1 && "
                "$C open --passphrase-file pass.txt t.txt",
     .exit_code = 0,
     .out = exact("sender:    alice@example.org\n" + std::string(kMessage))},
    {.name = "text_starting_with_from_but_no_mailbox",
     .command = "{ echo 'From the desk of Alice:'; cat sealed.asc; } > f.txt "
                "&& $C inspect f.txt | head -n 1 && "
                "$C open --passphrase-file pass.txt f.txt",
     .exit_code = 0,
     .out = exact("sender:    alice@example.org\n" + std::string(kMessage))},
    {.name = "mail_of_header_fields_only_without_mime",
     .command = "{ printf 'Subject: notes\\n\\n'; cat sealed.asc; } > s.txt "
                "&& $C inspect s.txt | head -n 1 && "
                "$C open --passphrase-file pass.txt s.txt",
     .exit_code = 0,
     .out = exact("envelope 1 of 1: part 1, line 1\n" + std::string(kMessage))},
    // Blocks as people pass them on: quoted in a reply, indented, with
    // blanks at the line ends, in HTML-only mail.
    {.name = "quoted_reply_with_bare_quote_blank_line",
     .command = make("quoted_reply") + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 1, line 4\n") + kMessage)},
    {.name = "quoted_reply_crlf",
     .command = make("quoted_reply", "crlf") + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 1, line 4\n") + kMessage)},
    {.name = "indented_block",
     .command = "{ echo 'See:'; sed 's/^/    /' sealed.asc; } > m.eml && "
                "$C open --passphrase-file pass.txt m.eml",
     .exit_code = 0,
     .out = exact(kMessage)},
    {.name = "trailing_blanks_and_crlf",
     .command =
         "sed 's/$/ \t\r/' sealed.asc > m.eml && "
         "grep -c '^ \t' m.eml && $C open --passphrase-file pass.txt m.eml",
     .exit_code = 0,
     .out = exact(std::string("1\n") + kMessage)},
    {.name = "html_only_paragraphs_and_references",
     .command = make("html_paragraphs") +
                // Soft line breaks of quoted-printable may split a reference.
                "tr -d '=\\n' < m.eml | grep -q '&#43;' && " + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 1, line 2\n") + kMessage)},
    {.name = "html_only_line_breaks",
     .command = make("html_line_breaks", "crlf") + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 1, line 3\n") + kMessage)},
    {.name = "html_only_office",
     .command = make("html_office") + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 1, line 2\n") + kMessage)},
    {.name = "html_only_pre",
     .command = make("html_pre") + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 1, line 2\n") + kMessage)},
    // A damaged block is named by its line and what is wrong with it.
    {.name = "damaged_block_without_end_marker",
     .command = "{ printf 'Hi Bob,\\n\\n'; head -n -1 sealed.asc; } > d.txt && "
                "$C open --passphrase-file pass.txt -o out.txt d.txt",
     .exit_code = 7,
     .err = exact("corvane: cannot open: the armored block at line 3 has no "
                  "end marker\n"),
     .files = {{"out.txt", absent()}}},
    {.name = "damaged_block_body_cut",
     .command = "sed '10s/^.//' sealed.asc > d.txt && $C inspect d.txt",
     .exit_code = 7,
     .err = exact("corvane: cannot inspect: the armored block at line 1 does "
                  "not decode: its body holds 1055 base64 characters, not a "
                  "multiple of 4\n")},
    // A character no mail program puts in a body is named by its line and
    // column, in a text and in a mail's part alike.
    {.name = "damaged_block_with_a_stray_character",
     .command = "sed '10s/^\\(.....\\)./\\1!/' sealed.asc > d.txt && "
                "$C inspect d.txt; "
                "{ printf 'From: a@example.org\\nSubject: s\\n\\nHi\\n\\n'; "
                "cat d.txt; } > d.eml && $C inspect d.eml",
     .exit_code = 7,
     .err = exact("corvane: cannot inspect: the armored block at line 1 does "
                  "not decode: its body holds 1055 base64 characters, not a "
                  "multiple of 4; a stray '!' at line 10, column 6\n"
                  "corvane: cannot inspect: the armored block at part 1, line "
                  "3 does not decode: its body holds 1055 base64 characters, "
                  "not a multiple of 4; a stray '!' at line 12, column 6\n")},
    // The block is the one the search reads, from the begin marker
    // nearest its end marker, not a quoted marker line above it.
    {.name = "damaged_block_below_a_quoted_begin_marker",
     .command = "{ echo '> -----BEGIN CORVANE ENVELOPE-----'; echo; "
                "sed '10s/^.//' sealed.asc; } > d.txt && $C inspect d.txt",
     .exit_code = 7,
     .err = exact("corvane: cannot inspect: the armored block at line 3 does "
                  "not decode: its body holds 1055 base64 characters, not a "
                  "multiple of 4\n")},
    // In a mail, what is wrong is told of the text the search read: the
    // part decoded, an HTML part as shown, not the mail's raw lines.
    {.name = "damaged_block_in_an_html_part",
     .command = make("html_paragraphs") +
                "sed '/^<p>Q1JW/s/<p>Q/<p>/' m.eml > d.eml && $C inspect d.eml",
     .exit_code = 7,
     .err = exact("corvane: cannot inspect: the armored block at part 1, line "
                  "2 does not decode: its body holds 1055 base64 characters, "
                  "not a multiple of 4\n")},
    {.name = "damaged_block_too_short",
     .command = "printf 'x\\n-----BEGIN CORVANE ENVELOPE-----\\n\\nQUJD\\n"
                "-----END CORVANE ENVELOPE-----\\n' > d.txt && $C open d.txt",
     .exit_code = 7,
     .err = exact("corvane: cannot open: the armored block at line 2 is too "
                  "short for an envelope header (3 bytes, at least 760 "
                  "needed)\n")},
    {.name = "damaged_block_without_blank_line",
     .command = "sed '7d' sealed.asc > d.txt && $C dearmor -o x.crv d.txt",
     .exit_code = 7,
     .err = exact("corvane: cannot dearmor: the armored block at line 1 has "
                  "no empty line between its header lines and its body\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "magic_then_begin_marker_38_bytes",
     .command = "printf 'CRVN1 -----BEGIN CORVANE ENVELOPE-----' | $C inspect",
     .exit_code = 7,
     .err = exact("corvane: cannot inspect: the armored block at line 1 has "
                  "no end marker\n")},
    // The mail walker.
    // Through a pipe: a regular file on stdin is read as binary from its
    // header before any search.
    {.name = "subject_spelling_the_begin_marker_on_stdin_is_binary",
     .command =
         "$C seal --from a --to b --subject "
         "'-----BEGIN CORVANE ENVELOPE-----' --passphrase-file pass.txt "
         "-o m.crv msg.txt && cat m.crv | $C open --passphrase-file pass.txt",
     .exit_code = 0,
     .out = exact(kMessage)},
    {.name = "short_attachment_with_the_magic_is_no_envelope",
     .command = make("short_magic_attachment") + "$C inspect m.eml",
     .exit_code = 7,
     .err = exact("corvane: cannot inspect: 1 message, 2 parts, no "
                  "envelope\n")},
    {.name = "part_declaring_base64_but_holding_armor",
     .command = make("declared_base64_but_plain") + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: line 10\n") + kMessage)},
    {.name = "note_line_before_armor_is_text",
     .command = "{ printf 'Note: hi\\n'; cat sealed.asc; } > n.txt && "
                "$C inspect n.txt | head -n 1",
     .exit_code = 0,
     .out = exact("sender:    alice@example.org\n")},
    {.name = "envelope_31_parts_deep",
     .command = make("nested_31") +
                "$C inspect m.eml | grep -c "
                "'^envelope 1 of 1: part 1\\(\\.1\\)\\{30\\}, line 1$'",
     .exit_code = 0,
     .out = exact("1\n")},
    // What a mail may cost: at most 10,000 parts a message, refused before
    // parsing when its boundary lines could make more; beyond 64 MiB it is
    // searched as a text only.
    // An HTML part of 800,000 tiny elements, 19 MB, is read in little more
    // memory than the mail itself: as a tree it took 1.5 GB. A sanitizer's
    // runtime reserves more address space than the cap, so it runs uncapped.
    {.name = "html_part_of_tiny_elements_in_bounded_memory",
     .command = "{ printf 'From: a@x\\nTo: b@x\\nMIME-Version: 1.0\\n"
                "Content-Type: text/html\\n\\n<html><body>\\n'; "
                "yes '<p a=1 b=2 c=3 d=4 e=5>' | head -n 800000; } > m.eml && "
                "{ ldd \"$C\" | grep -q 'lib[at]san' || ulimit -v 600000; } && "
                "$C inspect m.eml",
     .exit_code = 7,
     .err = exact("corvane: cannot inspect: 1 message, 1 part, no envelope\n")},
    {.name = "ten_thousand_parts",
     .command = make("parts_10000") + kFindAndOpen,
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 10000, line 1\n") +
                  kMessage)},
    {.name = "one_part_too_many",
     .command = make("parts_10001") + "$C open -o out.txt m.eml",
     .exit_code = 7,
     .err = exact("corvane: cannot open: the mail holds more than 10000 MIME "
                  "parts in one message, more than corvane reads\n"),
     .files = {{"out.txt", absent()}}},
    {.name = "too_many_boundary_lines_to_parse",
     .command = make("parts_20000") + "$C inspect m.eml",
     .exit_code = 7,
     .err = exact("corvane: cannot inspect: the mail holds more than 20000 "
                  "lines starting with \"--\" (MIME boundaries) in one "
                  "message, more than corvane reads\n")},
    // A mail or a mailbox message of any size is walked part by part, from
    // where it lies.
    {.name = "mail_beyond_64_mib_is_walked_part_by_part",
     .command = "{ printf 'Subject: big\\n\\n'; cat sealed.asc; "
                "head -c 67108864 /dev/zero; } > m.eml && "
                "$C inspect m.eml | head -n 2 && "
                "$C open --passphrase-file pass.txt m.eml && "
                "cat m.eml | $C dearmor | cmp - sealed.crv && echo same",
     .exit_code = 0,
     .out = exact(std::string("envelope 1 of 1: part 1, line 1\n"
                              "sender:    alice@example.org\n") +
                  kMessage + "same\n")},
    // A mail too large to hold is walked from the file, or from a spool of
    // a pipe: its attachment opened, listed and written as it is.
    {.name = "large_attachment_is_found_where_it_lies",
     .command = "head -c 17000000 /dev/urandom > big && " + kSeal +
                "--passphrase-file pass.txt -o large.crv big && " +
                make("large_attachment") +
                "$C inspect m.eml | grep '^envelope' && "
                "$C open --passphrase-file pass.txt m.eml | cmp - big && "
                "cat m.eml | $C open --passphrase-file pass.txt -o out && "
                "cmp out big && cat m.eml | $C dearmor | cmp - large.crv && "
                "$C open --pick 2 --passphrase-file pass.txt m.eml",
     .exit_code = 7,
     .out = exact("envelope 1 of 1: part 2\n"),
     .err = exact("corvane: cannot open: --pick 2 asks for envelope 2, but "
                  "the input holds only 1 envelope\n")},
    // An armored envelope in an HTML <pre> is one long run of text, which
    // the HTML parser is given in runs of at most 1 MiB; held whole and
    // walked from the file alike.
    {.name = "long_html_text_runs_are_read_in_pieces",
     .command = "for n in 3000000 14000000; do head -c $n /dev/urandom > big "
                "&& " +
                kSeal +
                "--passphrase-file pass.txt -a -o big.asc big && "
                "{ printf 'Subject: x\\nContent-Type: text/html\\n\\n"
                "<html><body><p>Hi &amp; bye</p><pre>'; cat big.asc; "
                "printf '</pre></body></html>\\n'; } > m.eml && "
                "$C open --passphrase-file pass.txt m.eml | cmp - big && "
                "$C inspect m.eml | head -n 1 || echo $n; done",
     .exit_code = 0,
     .out = exact("envelope 1 of 1: part 1, line 2\n"
                  "envelope 1 of 1: part 1, line 2\n")},
    {.name = "mailbox_message_beyond_64_mib_is_walked_part_by_part",
     .command =
         make("mbox_with_huge_message") + "$C inspect m.eml | grep '^envelope'",
     .exit_code = 0,
     .out = exact("envelope 1 of 2: message 1, part 1, line 65537\n"
                  "envelope 2 of 2: message 2, part 2\n")},
    // Trailing bytes, --pick and dearmor.
    {.name = "one_line_feed_after_a_binary_envelope_on_stdin",
     .command = "{ cat sealed.crv; echo; } | "
                "$C open --passphrase-file pass.txt -o out.txt",
     .exit_code = 7,
     .err = exact("corvane: cannot open: the envelope in the input is "
                  "followed by 1 byte that are not part of it (its header "
                  "announces 32 message bytes); give one envelope at a "
                  "time\n"),
     .files = {{"out.txt", absent()}}},
    {.name = "inspect_760_zero_bytes",
     .command = "head -c 760 /dev/zero | $C inspect",
     .exit_code = 7,
     .err = exact("corvane: cannot inspect: the input is neither an envelope "
                  "nor text holding a readable armored envelope\n")},
    {.name = "expiry_second_itself_is_not_yet_expired",
     .command = "export LD_PRELOAD=" FIXED_CLOCK
                " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                "verify_asan_link_order=0 && FIXED_TIME=1000 $C seal --from a "
                "--to b --expires 1 --passphrase-file pass.txt -o e.crv "
                "msg.txt && FIXED_TIME=4600 $C inspect e.crv | grep expired && "
                "FIXED_TIME=4600 $C open --passphrase-file pass.txt e.crv && "
                "FIXED_TIME=4601 $C inspect e.crv | grep expired; "
                "FIXED_TIME=4601 $C open --passphrase-file pass.txt e.crv",
     .exit_code = 5,
     .out =
         exact("expired:   no\n" + std::string(kMessage) + "expired:   yes\n"),
     .err = exact("corvane: cannot open: the envelope expired at "
                  "1970-01-01T01:16:40Z\n")},
    {.name = "dearmor_pick_2_of_one_block",
     .command = "$C dearmor --pick 2 -o x.crv sealed.asc",
     .exit_code = 7,
     .err = exact("corvane: cannot dearmor: --pick 2 asks for envelope 2, "
                  "but the input holds only 1 envelope\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "dearmor_writes_a_block_that_is_no_envelope",
     .command = make("non_envelope_block") + "$C dearmor m.eml",
     .exit_code = 0,
     .out = exact("ABC")},
    {.name = "dearmor_refuses_a_binary_envelope",
     .command = "$C dearmor -o x.crv sealed.crv",
     .exit_code = 7,
     .err = exact("corvane: cannot dearmor: the input holds no readable "
                  "armored envelope\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "open_pick_2_of_one_binary_envelope",
     .command = "$C open --pick 2 --passphrase-file pass.txt -o out.txt "
                "sealed.crv",
     .exit_code = 7,
     .err = exact("corvane: cannot open: --pick 2 asks for envelope 2, but "
                  "the input holds only 1 envelope\n"),
     .files = {{"out.txt", absent()}}},
    // Bytes after a binary envelope.
    {.name = "two_envelopes_run_together_through_a_pipe",
     .command =
         "cat sealed.crv sealed.crv | $C open --passphrase-file pass.txt",
     .exit_code = 7,
     .err = exact(std::string("corvane: cannot open: the envelope in the "
                              "input ") +
                  kTrailing)},
    {.name = "bytes_after_an_envelope_file",
     .command = "cat sealed.crv sealed.crv > two.crv && $C inspect two.crv",
     .exit_code = 7,
     .err = exact(std::string("corvane: cannot inspect: the envelope in the "
                              "input ") +
                  kTrailing)},
    {.name = "armor_refuses_bytes_after_the_envelope",
     .command = "cat sealed.crv sealed.crv | $C armor -o x.asc",
     .exit_code = 7,
     .err = exact(std::string("corvane: cannot armor: the envelope in the "
                              "input ") +
                  kTrailing),
     .files = {{"x.asc", absent()}}},
    // JSON texts: escaped, and kept in hex when not UTF-8.
    {.name = "json_keeps_a_subject_that_is_not_utf8",
     .command = "cp sealed.crv bad.crv && printf '\"\\t\\377\\303\\251' | "
                "dd of=bad.crv bs=1 conv=notrunc 2>/dev/null seek=" +
                std::to_string(offsetof(corvane_envelope_header, subject)) +
                " && $C inspect --json bad.crv",
     .exit_code = 0,
     .out = matches(R"([^]*,"subject":"\\"\\u0009\\ufffd)"
                    "\xc3\xa9"
                    R"(erly report","subject_hex":)"
                    R"("2209ffc3a965726c79207265706f7274","created":[^]*)")},
};

INSTANTIATE_TEST_SUITE_P(Mail, CliTest, testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace corvane::tool_test
