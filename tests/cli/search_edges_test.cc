// SPDX-License-Identifier: Apache-2.0
// The search of texts too large to hold (over 16 MiB, made sparse or from a
// few pieces at test time) at the edges of what it reads at once: markers
// and bodies across read windows, blocks judged by the exact rules, the
// words for a block that holds no envelope; and inputs of exactly the size
// held in memory.
#include <string>

#include "tool_harness.h"

namespace corvane::tool_test {
namespace {

const std::string kMsg = kMessage;
const std::string kOpen = "$C open --passphrase-file pass.txt ";
const std::string kUnreadable =
    "corvane: cannot open: the input is neither an envelope nor text holding "
    "a readable armored envelope\n";

// " && truncate -s 17M FILE": zeros after a block make a text too large to
// hold at little cost.
std::string grow(const std::string &file) {
  return " && truncate -s 17M " + file;
}

// COMMAND run on text s held whole, then on it made too large to hold, t.
std::string held_then_large(const std::string &command) {
  return command + " s; cp s t" + grow("t") + " && " + command + " t";
}

const std::string kNoEmptyLine =
    "corvane: cannot open: the armored block at line 1 has no empty line "
    "between its header lines and its body\n";

// For each message length in `lengths`, the first bytes of `most` random
// bytes as m, sealed without a passphrase as m.crv, then the loop's body.
std::string sizes(const std::string &most, const std::string &lengths) {
  return "head -c " + most + " /dev/urandom > big && for m in " + lengths +
         "; do head -c $m big > m && $C seal --from a --to b --no-passphrase "
         "-o m.crv m 2>/dev/null && ";
}

// The loop's end: text t opens to m and dearmors to m.crv.
const std::string kSameMessage =
    " && $C open t 2>/dev/null | cmp - m && $C dearmor t | cmp - m.crv || "
    "echo $m; done";

// A message of about 1 MB sealed without a passphrase and armored:
// big.crv, big.asc, and in $H the offset of its body in big.asc.
const std::string kBig =
    "head -c 1000000 /dev/urandom > big && $C seal --from a --to b "
    "--no-passphrase -o big.crv big 2>/dev/null && $C armor -o big.asc "
    "big.crv && H=$(($(grep -b -m1 '^$' big.asc | cut -d: -f1) + 1)) && ";

// An armored block of the base64 in body.b64, no readable lines, into FILE.
std::string block_of_body(const std::string &file) {
  return "{ echo '-----BEGIN CORVANE ENVELOPE-----'; echo; cat body.b64; "
         "echo '-----END CORVANE ENVELOPE-----'; } > " +
         file;
}

// A text t of big.asc made too large to hold, then FLIP_B=...: the preload
// that rewrites one character of its body, in the second of the body
// reader's windows, between each two reads of it.
const std::string kFlip =
    "cp big.asc t && truncate -s 17M t && FLIP_AT=$((H + 1100000)) && "
    "FLIP_A=$(head -c $((FLIP_AT + 1)) t | tail -c 1) FLIP_FILE=$PWD/t "
    "FLIP_AT=$FLIP_AT LD_PRELOAD=" FLIP_BETWEEN_READS
    " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "
    "FLIP_";

// Where one of the body reader's windows ends: its windows hold 32 lines,
// then twice as many as the last, up to 15887, so the ninth ends 16352
// lines of 65 characters (66 with CR LF) after the body's start.
constexpr char kLfWindow[] = "1062880";
constexpr char kCrLfWindow[] = "1079232";

const Case kCases[] = {
    // Markers across a read window of the text.
    {.name = "begin_marker_across_the_first_mebibyte",
     .command = "for pad in 1048575 1048560 1048545 1048544; do "
                "rm -f t && truncate -s $pad t && cat sealed.asc >> t" +
                grow("t") + " && " + kOpen + "t || echo $pad; done",
     .exit_code = 0,
     .out = exact(kMsg + kMsg + kMsg + kMsg)},
    // The end marker as the text's last bytes, in the armor's own layout
    // (its end found as the body is decoded) and indented (found by the
    // exact rules). The sizes end at the end of the text reader's 17th
    // window (1 MiB windows overlapping by 31 bytes), and 1 and 2 bytes on.
    {.name = "end_marker_as_the_last_bytes",
     .command = "head -c -1 sealed.asc > a && sed 's/^/  /' a > i && "
                "for end in 17825296 17825297 17825298; do for f in a i; do "
                "rm -f t && truncate -s $((end - $(wc -c < $f))) t && "
                "cat $f >> t && " +
                kOpen + "t || echo $end $f; done; done",
     .exit_code = 0,
     .out = exact(kMsg + kMsg + kMsg + kMsg + kMsg + kMsg)},
    // An envelope whose end marker starts 28, 8 and 4 characters before
    // the end of the body reader's ninth window, and right at it.
    {.name = "end_marker_across_the_body_window",
     .command = sizes("800000", "784113 784128 784133 784136") +
                "$C armor -o t m.crv" + grow("t") + kSameMessage,
     .exit_code = 0},
    // A cut block, then a whole one whose begin marker lies across the cut
    // block's body window with 30 or 31 of its 32 bytes (or 1, or all)
    // before the window's end: only the whole one is an envelope.
    {.name = "cut_block_then_a_begin_marker_across_the_body_window",
     .command = kBig +
                "for before in 30 31 1 32; do "
                "{ head -c $((H + " +
                kLfWindow +
                " - before - 1)) big.asc; echo; cat sealed.asc; } > t" +
                grow("t") + " && " + kOpen +
                "t && $C inspect t | grep -c '^sender' || echo $before; done",
     .exit_code = 0,
     .out = exact(kMsg + "1\n" + kMsg + "1\n" + kMsg + "1\n" + kMsg + "1\n")},
    // Bodies of several windows read with their end known (a blank line
    // holding a space puts the block to the exact rules), ending in a full
    // 64-character line and in a shorter one.
    {.name = "body_of_several_windows_read_to_its_known_end",
     .command = sizes("2496009", "2496008 2496009") +
                "$C armor m.crv | sed '0,/^$/s/^$/ /' > t" + grow("t") +
                kSameMessage,
     .exit_code = 0},
    // A CR LF block whose body holds an LF LF right across the body
    // reader's window: by the exact rules its body starts after the LF LF,
    // and decodes to no envelope.
    {.name = "crlf_block_with_lf_lf_across_the_body_window",
     .command = kBig +
                "sed 's/$/\\r/' big.asc > c && H=$((H + 7)) && "
                "{ head -c $((H + " +
                kCrLfWindow + ")) c; echo; tail -c +$((H + " + kCrLfWindow +
                " + 1)) c; } > t" + grow("t") +
                " && $C dearmor t | wc -c && $C open -o x t",
     .exit_code = 7,
     .out = exact("215864\n"),  // 1000760 bytes less 16352 lines of 48
     .err = exact("corvane: cannot open: the armored text does not hold an "
                  "envelope\n"),
     .files = {{"x", absent()}}},
    // Blocks whose head is not the armor's own, an empty LF line after
    // their end marker.
    {.name = "crlf_indented_quoted_blocks_then_an_empty_lf_line",
     .command = "for edit in 's/$/\\r/' 's/^/    /' 's/^/> /'; do "
                "{ sed \"$edit\" sealed.asc; echo; echo Bye; } > t" +
                grow("t") + " && " + kOpen + "t || echo \"$edit\"; done",
     .exit_code = 0,
     .out = exact(kMsg + kMsg + kMsg)},
    // A zero byte in a block's readable lines: no envelope in it, whatever
    // its layout, and its body judged as the text held whole judges it.
    {.name = "zero_byte_in_the_readable_lines",
     .command = "for edit in 's/^//' 's/$/\\r/' 's/^/  /'; do "
                "sed \"$edit\" sealed.asc | sed 's/Multipliers: /&\\x00/' > t" +
                grow("t") + " && " + kOpen + "t; echo $?; done",
     .exit_code = 0,
     .out = exact("7\n7\n7\n"),
     .err = exact(kUnreadable + kUnreadable + kUnreadable)},
    {.name = "zero_byte_in_a_short_padded_block",
     .command =
         "for body in QUJDRA== QUJDREU=; do "
         "printf -- '-----BEGIN CORVANE ENVELOPE-----\\nNote: \\000\\n\\n"
         "%s\\n-----END CORVANE ENVELOPE-----\\n' $body > t" +
         grow("t") + " && $C inspect t; done",
     .exit_code = 7,
     .err = exact("corvane: cannot inspect: the armored block at line 1 is "
                  "too short for an envelope header (4 bytes, at least 760 "
                  "needed)\n"
                  "corvane: cannot inspect: the armored block at line 1 is "
                  "too short for an envelope header (5 bytes, at least 760 "
                  "needed)\n")},
    {.name = "zero_byte_in_a_block_of_exactly_a_header",
     .command = "head -c 760 /dev/zero | tr '\\0' x | base64 -w 64 > body.b64 "
                "&& " +
                block_of_body("b") + " && sed '1s/$/\\x00/' b > t" + grow("t") +
                " && $C open t",
     .exit_code = 7,
     .err = exact(kUnreadable)},
    // The words for a block that holds no envelope.
    {.name = "block_shorter_than_a_header_starting_with_the_magic",
     .command = "head -c 500 sealed.crv | base64 -w 64 > body.b64 && " +
                block_of_body("t") + grow("t") + " && " + kOpen + "t",
     .exit_code = 7,
     .err = exact("corvane: cannot open: the armored block at line 1 is too "
                  "short for an envelope header (500 bytes, at least 760 "
                  "needed)\n")},
    {.name = "block_of_exactly_a_header_that_is_no_envelope",
     .command = "head -c 760 /dev/zero | tr '\\0' x | base64 -w 64 > body.b64 "
                "&& " +
                block_of_body("t") + grow("t") + " && " + kOpen + "t",
     .exit_code = 7,
     .err = exact("corvane: cannot open: the armored text does not hold an "
                  "envelope\n")},
    {.name = "text_ending_in_a_cut_block_of_a_65_byte_body",
     .command = "truncate -s 17M t && { sed -n '1,7p' sealed.asc; "
                "sed -n 8p sealed.asc; } >> t && tail -c 66 t | head -c 1 | "
                "od -An -c && " +
                kOpen + "t",
     .exit_code = 7,
     .out = exact("  \\n\n"),
     .err = exact("corvane: cannot open: the armored block at line 1 has no "
                  "end marker\n")},
    // "\r>" holds a byte after its trailing blank: no empty line, held
    // whole or not.
    {.name = "cr_then_quote_mark_is_no_empty_line",
     .command =
         "sed '7s/^$/\\r>/' sealed.asc > s && " + held_then_large("$C open"),
     .exit_code = 7,
     .err = exact(kNoEmptyLine + kNoEmptyLine)},
    // A begin marker whose last dashes start the end marker.
    {.name = "begin_marker_running_into_an_end_marker",
     .command = "printf -- '-----BEGIN CORVANE ENVELOPE-----END CORVANE "
                "ENVELOPE-----\\n\\nQUJD\\n' > s && " +
                held_then_large("$C open"),
     .exit_code = 7,
     .err = exact(kNoEmptyLine + kNoEmptyLine)},
    // dearmor of a text with no envelope: its first readable block's
    // bytes, as for the same text held whole.
    {.name = "dearmor_of_two_blocks_without_an_envelope",
     .command = "echo QUJD > body.b64 && " + block_of_body("s") +
                " && echo REVG > body.b64 && " + block_of_body("s2") +
                " && cat s2 >> s && " + held_then_large("$C dearmor"),
     .exit_code = 0,
     .out = exact("ABCABC")},
    // Blocks that start as envelopes but do not decode to their end, more
    // than the descriptors the tool may open, before the real one.
    {.name = "many_header_like_blocks_before_the_envelope",
     .command =
         "{ head -n -2 sealed.asc; tail -n 2 sealed.asc | sed '1s/.$//'; } "
         "> cut.asc && "
         "$C inspect cut.asc 2>&1 | grep -c 'not a multiple of 4' && "
         "for i in $(seq 40); do cat cut.asc; done > t && "
         "cat sealed.asc >> t" +
         grow("t") + " && (ulimit -n 20 && " + kOpen + "t && " + kOpen +
         "-o out.txt t)",
     .exit_code = 0,
     .out = exact("1\n" + kMsg),
     .files = {{"out.txt", exact(kMsg)}}},
    // Inputs of exactly the size held in memory need no spool.
    {.name = "pipe_of_exactly_the_held_size_with_tmpdir_unwritable",
     .command = "cp sealed.asc t && truncate -s 16M t && export "
                "TMPDIR=/nonexistent && cat t | " +
                kOpen +
                "-o out.txt && cat t | $C inspect | head -n 1 && "
                "cat t | $C dearmor -o x.crv",
     .exit_code = 0,
     .out = exact("sender:    alice@example.org\n"),
     .files = {{"out.txt", exact(kMsg)}, {"x.crv", same_as("sealed.crv")}}},
    {.name = "file_of_exactly_the_held_size_with_tmpdir_unwritable",
     .command = "cp sealed.asc t && truncate -s 16M t && export "
                "TMPDIR=/nonexistent && " +
                kOpen +
                "-o out.txt t && $C inspect t | head -n 1 && "
                "$C dearmor -o x.crv t",
     .exit_code = 0,
     .out = exact("sender:    alice@example.org\n"),
     .files = {{"out.txt", exact(kMsg)}, {"x.crv", same_as("sealed.crv")}}},
    // A mail too large to hold has its parts decoded into spools.
    {.name = "mail_of_exactly_the_held_size_with_tmpdir_unwritable",
     .command = "{ printf 'From: a@example.org\\nSubject: big\\n\\n'; cat "
                "sealed.asc; } > m && truncate -s 16M m && export "
                "TMPDIR=/nonexistent && $C inspect m | head -n 1 && "
                "cat m | $C inspect | head -n 1",
     .exit_code = 0,
     .out = exact("envelope 1 of 1: part 1, line 1\n"
                  "envelope 1 of 1: part 1, line 1\n")},
    // Standard input read past its start by another program first.
    {.name = "stdin_at_an_offset_is_searched_from_its_start",
     .command = "cp sealed.asc t" + grow("t") +
                " && for f in sealed.asc sealed.crv mail.txt t; do "
                "{ dd bs=7 count=1 of=/dev/null 2>/dev/null; " +
                kOpen + "; } < $f || echo $f; done",
     .exit_code = 0,
     .out = exact(kMsg + kMsg + kMsg + kMsg)},
    // The text rewritten while the tool reads it: each read of one body
    // character, after the first, sees the other of two bytes. dearmor
    // writes no envelope that its second read no longer decodes; open brings
    // out the message it authenticated, or nothing.
    {.name = "dearmor_of_a_body_rewritten_between_reads",
     .command = kBig + kFlip + "B='*' $C dearmor -o x.crv t; " + kFlip +
                "B='*' $C dearmor t > y.crv; test -s y.crv || echo empty",
     .exit_code = 0,
     .out = exact("empty\n"),
     .err = matches("corvane: cannot dearmor: .*\ncorvane: cannot dearmor: "
                    ".*\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "open_of_a_body_rewritten_between_reads",
     .command = kBig +
                "for B in '*' Z; do for o in '-o o.txt' ''; do rm -f "
                "o.txt && " +
                kFlip +
                "B=$B $C open $o t > s.txt 2>/dev/null; "
                "if [ $? = 0 ]; then cat o.txt s.txt 2>/dev/null | cmp -s - "
                "big && echo whole; else cat o.txt s.txt 2>/dev/null | "
                "wc -c; fi; done; done",
     .exit_code = 0,
     .out = matches("((whole|0)\n){4}")},
};

INSTANTIATE_TEST_SUITE_P(SearchEdges, CliTest, testing::ValuesIn(kCases),
                         case_name);

}  // namespace
}  // namespace corvane::tool_test
