// SPDX-License-Identifier: Apache-2.0
// Mails, mailboxes and envelopes over 16 MiB, walked where they lie: what
// each part is taken for, how envelopes are counted, listed and picked, and
// the words for what holds none.
#include <ostream>
#include <string>

#include "tool_harness.h"

namespace corvane::tool_test {
namespace {

const std::string kMsg = kMessage;

// "python3 make_large_mail.py KIND > m.eml && ".
std::string make(const std::string &kind) {
  return CORVANE_MAKE_LARGE_MAIL " " + kind + " > m.eml && ";
}

// Where inspect found the envelopes, then the first one opened.
const std::string kFindAndOpen =
    "$C inspect m.eml | grep '^envelope' && "
    "$C open --passphrase-file pass.txt m.eml";

// marker.crv: the message sealed with a subject spelling the begin marker.
const std::string kMarkerSubject =
    "--subject '-----BEGIN CORVANE ENVELOPE-----' --passphrase-file pass.txt ";

// big.crv and big.asc: about 1 MB sealed without a passphrase.
const std::string kBig =
    "head -c 1000000 /dev/urandom > big && $C seal --from a --to b "
    "--no-passphrase -o big.crv big 2>/dev/null && $C armor -o big.asc "
    "big.crv && ";

// large.crv: 17 MB sealed with the begin marker as its subject.
const std::string kLarge = "head -c 17000000 /dev/urandom > big && " + kSeal +
                           kMarkerSubject + "-o large.crv big && ";

// cut.asc: sealed.asc with one body character fewer.
const std::string kCut =
    "{ head -n -2 sealed.asc; tail -n 2 sealed.asc | sed '1s/.$//'; } > "
    "cut.asc && ";

const char kDamaged[] =
    "corvane: cannot inspect: the armored block at part 2, line 3 does not "
    "decode: its body holds 1055 base64 characters, not a multiple of 4\n";

const char kTrailing[] =
    "the envelope in part 2 is followed by 4 bytes that are not part of it "
    "(its header announces 32 message bytes); give one envelope at a time\n";

const char kPick2[] =
    "--pick 2 asks for envelope 2, but the input holds only 1 envelope\n";

const Case kCases[] = {
    // A last message of header fields alone, ended by a lone CR (an empty
    // line cut short of its LF), is a message.
    {.name = "mailbox_ending_in_header_fields_and_a_lone_cr",
     .command = make("mbox_last_headers_end_in_cr") + "$C inspect m.eml",
     .exit_code = 7,
     .err = exact("corvane: cannot inspect: 2 messages, 2 parts, no "
                  "envelope\n")},
    // Each HTML part's shown text goes to one reused spool: 40 of them
    // take no more descriptors than one.
    {.name = "html_parts_walked_in_few_descriptors",
     .command = make("html_parts_40_then_armor") +
                "(ulimit -n 24 && $C open --passphrase-file pass.txt m.eml)",
     .exit_code = 0,
     .out = exact(kMsg)},
    {.name = "html_part_ending_in_its_armored_text",
     .command = make("html_armor_last") + kFindAndOpen,
     .exit_code = 0,
     .out = exact("envelope 1 of 1: part 2, line 2\n" + kMsg)},
    // An attachment of exactly its envelope's length is binary, however its
    // subject reads; so is a file of one.
    {.name = "attached_envelope_with_the_begin_marker_as_its_subject",
     .command = kSeal + kMarkerSubject + "-o marker.crv msg.txt && " +
                make("attached_marker_subject") + kFindAndOpen,
     .exit_code = 0,
     .out = exact("envelope 1 of 1: part 2\n" + kMsg)},
    {.name = "large_envelope_file_with_the_begin_marker_as_its_subject",
     .command = kLarge +
                "$C inspect large.crv | head -n 1 && "
                "$C inspect --json large.crv | grep -c '\"message_length\":"
                "17000000,\"message_present\":17000000' && "
                "$C dearmor large.crv",
     .exit_code = 7,
     .out = exact("sender:    a@example.org\n1\n"),
     .err = exact("corvane: cannot dearmor: the input holds no readable "
                  "armored envelope\n")},
    {.name = "attached_envelope_of_an_empty_message",
     .command = ": > e && " + kSeal +
                "--passphrase-file pass.txt -o empty.crv "
                "e && " +
                make("attached_empty_message") + kFindAndOpen,
     .exit_code = 0,
     .out = exact("envelope 1 of 1: part 2\n")},
    {.name = "same_envelope_attached_twice_is_listed_once",
     .command = make("attached_twice") + "$C inspect m.eml | grep '^envelope'",
     .exit_code = 0,
     .out = exact("envelope 1 of 1: part 2\n")},
    {.name = "large_text_of_one_envelope_shows_no_location",
     .command = "cp sealed.asc t && truncate -s 17M t && "
                "$C inspect t | head -n 1",
     .exit_code = 0,
     .out = exact("sender:    alice@example.org\n")},
    {.name = "damaged_block_in_one_text_part",
     .command = kCut + make("damaged_in_one_part") + "$C inspect m.eml",
     .exit_code = 7,
     .err = exact(kDamaged)},
    {.name = "damaged_blocks_in_two_text_parts",
     .command = kCut + make("damaged_in_two_parts") + "$C inspect m.eml",
     .exit_code = 7,
     .err = exact(kDamaged)},
    {.name = "attached_envelope_followed_by_extra_bytes",
     .command = make("attached_with_extra_bytes") +
                "$C open --passphrase-file pass.txt -o out.txt m.eml; "
                "$C dearmor -o x.crv m.eml",
     .exit_code = 7,
     .err = exact(std::string("corvane: cannot open: ") + kTrailing +
                  "corvane: cannot dearmor: " + kTrailing),
     .files = {{"out.txt", absent()}, {"x.crv", absent()}}},
    // --pick beyond the one envelope there is.
    {.name = "pick_2_of_a_large_binary_envelope",
     .command = kLarge +
                "$C open --pick 2 --passphrase-file pass.txt large.crv; "
                "cat large.crv | $C open --pick 2 --passphrase-file pass.txt",
     .exit_code = 7,
     .err = exact(std::string("corvane: cannot open: ") + kPick2 +
                  "corvane: cannot open: " + kPick2)},
    {.name = "pipe_shorter_than_a_header_starting_with_the_magic",
     .command = "head -c 500 sealed.crv | $C open",
     .exit_code = 7,
     .err = exact("corvane: cannot open: the input is too short to be an "
                  "envelope (500 bytes, at least 760 needed)\n")},
    {.name = "dearmor_pick_2_of_a_large_text_of_one_block_without_envelope",
     .command = "printf -- '-----BEGIN CORVANE ENVELOPE-----\\n\\nQUJD\\n"
                "-----END CORVANE ENVELOPE-----\\n' > t && truncate -s 17M t "
                "&& $C dearmor --pick 2 -o x.crv t",
     .exit_code = 7,
     .err = exact(std::string("corvane: cannot dearmor: ") + kPick2),
     .files = {{"x.crv", absent()}}},
    // A UTF-16 HTML part whose armored text is a run of over 1 MiB: no
    // comment is cut into it, which would be other characters there.
    {.name = "utf16_html_parts_by_charset_with_a_long_text_run",
     .command =
         kBig +
         "for kind in utf16_html_by_charset utf16_html_with_bom_and_charset; "
         "do " +
         make("$kind") +
         "$C inspect m.eml | grep -c '^envelope 1 of 1: part 2, line' "
         "&& $C open m.eml 2>/dev/null | cmp - big || echo $kind; done",
     .exit_code = 0,
     .out = exact("1\n1\n")},
    {.name = "message_of_20000_boundary_like_lines",
     .command =
         make("dash_lines_20000") + "grep -c '^--' m.eml && " + kFindAndOpen,
     .exit_code = 0,
     .out = exact("20000\nenvelope 1 of 1: part 2, line 19997\n" + kMsg)},
    {.name = "message_of_20001_boundary_like_lines",
     .command = make("dash_lines_20001") + "$C inspect m.eml",
     .exit_code = 7,
     .err = exact("corvane: cannot inspect: the mail holds more than 20000 "
                  "lines starting with \"--\" (MIME boundaries) in one "
                  "message, more than corvane reads\n")},
    // A document whose first tag is an end tag still shows its text.
    {.name = "html_part_whose_first_tag_is_a_stray_end_tag",
     .command = make("html_stray_end_tag_first") + kFindAndOpen,
     .exit_code = 0,
     .out = exact("envelope 1 of 1: part 2, line 1\n" + kMsg)},
    // A part known as UTF-16 by its byte-order mark alone.
    {.name = "utf16_html_part_by_its_byte_order_mark_alone",
     .command = kBig + make("utf16_html_with_bom") +
                "$C inspect m.eml | grep -c '^envelope 1 of 1: part 2, line' "
                "&& $C open m.eml 2>/dev/null | cmp - big",
     .exit_code = 0,
     .out = exact("1\n")},
};

INSTANTIATE_TEST_SUITE_P(LargeMail, CliTest, testing::ValuesIn(kCases),
                         case_name);

}  // namespace
}  // namespace corvane::tool_test
