// SPDX-License-Identifier: Apache-2.0
// The corvane tool's commands, driven as a user drives them: round trips,
// passphrase sources, failures, outputs that are not plain files, inspect,
// the command line and the terminal.
#include <cstddef>
#include <string>

#include "corvane.h"
#include "tool_harness.h"

namespace corvane::tool_test {
namespace {

// Pattern for a UTC time as the tool prints it, 20 characters such as 1970-01-01T00:16:40Z. It
// checks the shape only: any digits pass, even a month 13, so a case need not know when its
// envelope was sealed. The raw string lets each \d reach the pattern with a single backslash. Keep
// this definition above kSealedHeader, which reads it while being initialized: strings at
// namespace scope in one file are built in the order they are defined, and one built too early
// would read an object that does not exist yet.
const std::string kTime = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)";
// The eight lines that inspect must print for the sealed envelope, as a pattern to be matched and
// not as literal text: hence the escaped dots in the addresses, and hence the need to escape any
// punctuation added here that is special in a pattern. The runs of spaces are part of the expected
// layout. Both times must have the form of kTime, so "never" after "expires:" would not match; the
// case for an envelope without expiry brings its own pattern. inspect_binary expects these lines
// alone, inspect_armored_in_a_mail expects them after one more line that says where the envelope
// was found.
const std::string kSealedHeader =
    "sender:    alice@example\\.org\nrecipient: bob@example\\.org\n"
    "subject:   quarterly report\ncreated:   " +
    kTime + "\nexpires:   " + kTime +
    "\nexpired:   no\nflags:     passphrase, user flag\nmessage:   32 bytes\n";
// One message stands for two causes, since a failed authentication in AES-GCM does not tell a
// wrong key from changed data: the wrong_passphrase cases and altered_envelope expect the same
// words and the same exit code, 3. Where the envelope's passphrase flag contradicts what the user
// gave, the tool adds a remark in parentheses before the line break, so those two cases spell out
// their text in full and do not use this constant. The comparison is exact, final newline
// included, so a change of wording in the tool must be repeated here and in both of them.
const char kWrongPassphrase[] =
    "corvane: cannot open: wrong passphrase, or the envelope was altered\n";
// A 300-byte passphrase whose first 256 bytes, all that count, are strong.
const std::string kMakeLongPassphrase =
    "printf '" + std::string(kPassphrase) + "%0253d\\n' 0 > long.txt";
// Typed at the prompt; another of 'corvane passphrase'.
const std::string kTyped = "hotoj-sujag-pejog-matas-foban-halim-ririd-jadut";
// Advice expected before the first prompt when seal asks for a passphrase on a terminal, and there
// only: open_asks_once expects its prompt with nothing ahead of it, and long_passphrase_warns,
// which seals with a passphrase file, expects its own warning alone. The terminal cases look for
// it in .out, together with prompts and error messages, because a terminal shows both output
// streams as one. As this is a char array, it cannot be added to a string literal; the cases wrap
// the text that follows in std::string to join the two.
const char kStrengthLine[] =
    "Envelopes hash the passphrase once, so only a long random one protects "
    "them; 'corvane passphrase' prints one.\n";
// Expected on standard error when seal succeeds with --no-passphrase. Two cases pin down its
// timing. failed_seal_prints_only_the_failure wants the read error alone, so the warning has to
// wait until the input has been read. empty_message_without_passphrase wants it ahead of the note
// from the open at the other end of the pipe; two processes share that stream, so the order is
// dependable only if seal warns before it hands over the envelope. Many of the large-input cases
// send standard error to /dev/null, which keeps this text out of their results.
const char kNoPassphraseWarning[] =
    "corvane: warning: sealing without a passphrase: anyone holding the "
    "envelope can open it\n";

// Bytes written over the subject of a copy of sealed.crv ("quarterly
// report"): U+009B, a C1 control, then U+00A0, which is not one.
const std::string kPatchSubject =
    "cp sealed.crv c1.crv && printf '\\302\\233\\302\\240' | dd of=c1.crv "
    "bs=1 conv=notrunc 2>/dev/null seek=" +
    std::to_string(offsetof(corvane_envelope_header, subject)) + " && ";

const Case kCases[] = {
    // Round trips.
    {.name = "seal_and_open_files",
     .command = kSeal + "--passphrase-file pass.txt -o m.crv msg.bin && "
                        "$C open --passphrase-file pass.txt -o m.out m.crv",
     .exit_code = 0,
     .files = {{"m.out", same_as("msg.bin"), 0600}, {"m.crv", any(), 0644}}},
    {.name = "seal_and_open_through_a_pipe",
     .command = kSeal + "--passphrase-file pass.txt < msg.bin | "
                        "$C open --passphrase-file pass.txt",
     .exit_code = 0,
     .out = same_as("msg.bin")},
    {.name = "armored_through_a_pipe",
     .command = kSeal + "-a --passphrase-file pass.txt msg.bin | "
                        "$C open --passphrase-file pass.txt -",
     .exit_code = 0,
     .out = same_as("msg.bin")},
    // Armored text too large to hold, not only one envelope: text around
    // it, quoted, CR LF with trailing blanks, from a file and from a pipe,
    // at sizes around the size held whole and a base64 line.
    {.name = "large_armored_text_streams_every_way",
     .command = "for n in 12385000 12385001 12385047 13631489; do "
                "head -c $n /dev/urandom > m && " +
                kSeal +
                "--no-passphrase -a -o m.asc m 2>/dev/null && "
                "{ echo Hello; echo; cat m.asc; echo Bye; } > t.txt && "
                "$C open t.txt 2>/dev/null | cmp - m && "
                "cat t.txt | $C open 2>/dev/null | cmp - m && "
                "sed 's/^/> /' m.asc | $C open -o out 2>/dev/null && "
                "cmp out m && sed 's/$/ \\r/' m.asc | $C open 2>/dev/null | "
                "cmp - m || echo $n; done",
     .exit_code = 0},
    {.name = "large_altered_armored_text_writes_nothing_to_a_pipe",
     .command = "head -c 13000000 /dev/zero > m && " + kSeal +
                "--no-passphrase -a -o m.asc m 2>/dev/null && "
                "{ echo Hello; sed '5000s/A/B/;5000s/^[^B]/B/' m.asc; } | "
                "$C open 2>/dev/null | wc -c",
     .exit_code = 0,
     .out = exact("0\n")},
    {.name = "large_armored_text_from_a_pipe_without_a_spool",
     .command = "head -c 13000000 /dev/zero > m && " + kSeal +
                "--no-passphrase -a -o m.asc m 2>/dev/null && "
                "{ echo Hello; cat m.asc; } | TMPDIR=$PWD/none $C open "
                "-o out; echo $?; test -e out || echo none",
     .exit_code = 0,
     .out = exact("2\nnone\n"),
     .err = matches("corvane: cannot open: the ciphertext could not be "
                    "spooled in \\$TMPDIR .*\n")},
    // A large armored file is decoded a window of whole lines at a time:
    // bodies that end on, just before and just after a window, and a line
    // either side; LF and CR LF; into a file, to standard output and
    // through a pipe.
    {.name = "large_armored_envelope_at_window_edges",
     .command = "for n in 12962984 12963031 12963032 12963033 12963080; do "
                "head -c $n /dev/urandom > m && " +
                kSeal +
                "--no-passphrase -a -o m.asc m 2>/dev/null && "
                "sed 's/$/\r/' m.asc > c.asc && "
                "$C open -o out m.asc 2>/dev/null && cmp out m && "
                "$C open m.asc 2>/dev/null | cmp - m && "
                "cat m.asc | $C open 2>/dev/null | cmp - m && "
                "$C open c.asc 2>/dev/null | cmp - m || echo $n; done",
     .exit_code = 0},
    // A block that looks like an envelope until its body proves otherwise
    // (one base64 character too many, a begin marker inside it, a zero
    // byte, an empty LF line in CR LF text, after which its body starts)
    // holds none; the search goes on to the next, held whole and
    // read a window at a time alike.
    {.name = "blocks_that_do_not_decode_are_passed_over_at_any_size",
     .command = "for n in 1000 13000000; do head -c $n /dev/zero > m && " +
                kSeal +
                "--passphrase-file pass.txt -a -o m.asc m && "
                "for spoil in \"sed 's/^-----END/A&/'\" "
                "\"sed '30i-----BEGIN CORVANE ENVELOPE-----'\" "
                "\"sed '12s/A/\\\\x00/'\" "
                "\"sed 's/$/\\\\r/;/^-----END/{x;p;x}'\"; do "
                "{ echo Hello; eval \"$spoil\" < m.asc; cat sealed.asc; } > t "
                "&& $C open --passphrase-file pass.txt t | cmp - msg.txt && "
                "cat t | $C open --passphrase-file pass.txt -o out && "
                "cmp out msg.txt || echo $n \"$spoil\"; done; done",
     .exit_code = 0},
    // A text too large to hold says why its block holds no envelope in the
    // words used for a text held whole; a zero byte cuts the block short.
    {.name = "large_text_says_why_its_block_holds_no_envelope",
     .command = "head -c 13000000 /dev/zero > m && " + kSeal +
                "--no-passphrase -a -o m.asc m 2>/dev/null && "
                "for spoil in 's/^-----END/A&/' "
                "'30i-----BEGIN CORVANE ENVELOPE-----' '12s/A/\\x00/' "
                "'12s/A/\\x00A/'; do { echo Hello; sed \"$spoil\" m.asc; } "
                "> t && $C open t 2>&1; done",
     .exit_code = 7,
     .out = exact(
         "corvane: cannot open: the armored block at line 2 does not "
         "decode: its body holds 17334349 base64 characters, not a "
         "multiple of 4\n"
         "corvane: cannot open: the armored block at line 31 has no empty "
         "line between its header lines and its body\n"
         "corvane: cannot open: the armored block at line 2 does not "
         "decode: its body holds 17334347 base64 characters, not a "
         "multiple of 4; a stray byte 0x00 at line 13, column 1\n"
         "corvane: cannot open: the input is neither an envelope nor text "
         "holding a readable armored envelope\n")},
    // A block cut short by whole lines still decodes, to a truncated
    // envelope: the words say where it was found, at any size.
    {.name = "truncated_armored_block_is_named_by_its_line_at_any_size",
     .command = "for n in 1000 13000000; do head -c $n /dev/zero > m && " +
                kSeal +
                "--no-passphrase -a -o m.asc m 2>/dev/null && "
                "{ echo Hello; sed \"$(($(wc -l < m.asc) - 2))d\" m.asc; } > t "
                "&& $C open t; done",
     .exit_code = 7,
     .err = exact("corvane: cannot open: the envelope at line 2 is truncated: "
                  "its header announces 1000 message bytes, 952 are present\n"
                  "corvane: cannot open: the envelope at line 2 is truncated: "
                  "its header announces 13000000 message bytes, 12999952 are "
                  "present\n")},
    // Inputs too large to hold are armored, dearmored and inspected where
    // they lie: a file and a pipe, quoted CR LF text, --pick, and a text
    // whose one envelope is met twice.
    {.name = "large_inputs_convert_and_inspect_a_window_at_a_time",
     .command = "head -c 17000000 /dev/urandom > m && " + kSeal +
                "--no-passphrase -o m.crv m 2>/dev/null && "
                "$C armor -o a.asc m.crv && cat m.crv | $C armor | "
                "cmp - a.asc && $C dearmor -o d.crv a.asc && cmp d.crv m.crv "
                "&& sed 's/^/> /;s/$/ \r/' a.asc | $C dearmor | cmp - m.crv "
                "&& cat a.asc a.asc sealed.asc > t && "
                "$C dearmor --pick 2 t | cmp - sealed.crv && "
                "$C inspect m.crv | tail -n 1 && "
                "cat t | $C inspect | grep '^envelope\\|^message' && "
                "$C inspect --json t | wc -l",
     .exit_code = 0,
     .out = exact("message:   17000000 bytes\n"
                  "envelope 1 of 2: line 1\n"
                  "message:   17000000 bytes\n"
                  "envelope 2 of 2: line 708383\n"
                  "message:   32 bytes\n"
                  "2\n")},
    // A text that holds no envelope says why, whatever --pick asks for.
    {.name = "pick_of_a_text_without_an_envelope_says_why_at_any_size",
     .command = "for n in 1000 13000000; do head -c $n /dev/zero > m && " +
                kSeal +
                "--no-passphrase -a -o m.asc m 2>/dev/null && "
                "sed '/^-----END/d' m.asc > t && $C open --pick 2 t; done",
     .exit_code = 7,
     .err = exact("corvane: cannot open: the armored block at line 1 has no "
                  "end marker\n"
                  "corvane: cannot open: the armored block at line 1 has no "
                  "end marker\n")},
    // --pick counts an envelope met twice once, in a text of any size.
    {.name = "pick_counts_each_envelope_once_at_any_size",
     .command = "for n in 1000 13000000; do head -c $n /dev/zero > m && " +
                kSeal +
                "--passphrase-file pass.txt -a -o m.asc m && "
                "cat m.asc m.asc sealed.asc > t && "
                "$C open --passphrase-file pass.txt --pick 2 t | "
                "cmp - msg.txt || echo $n; "
                "$C open --passphrase-file pass.txt --pick 3 t 2>&1; done",
     .exit_code = 7,
     .out = exact("corvane: cannot open: --pick 3 asks for envelope 3, but "
                  "the input holds only 2 envelopes\n"
                  "corvane: cannot open: --pick 3 asks for envelope 3, but "
                  "the input holds only 2 envelopes\n")},
    {.name = "armor_then_dearmor_gives_the_envelope_back",
     .command = "$C armor sealed.crv | $C dearmor -o back.crv",
     .exit_code = 0,
     .files = {{"back.crv", same_as("sealed.crv")}}},
    {.name = "open_finds_the_envelope_in_a_mail",
     .command = "$C open --passphrase-file pass.txt mail.txt",
     .exit_code = 0,
     .out = exact(kMessage)},
    {.name = "open_reads_crlf_armor",
     .command =
         "sed 's/$/\\r/' sealed.asc | $C open --passphrase-file pass.txt",
     .exit_code = 0,
     .out = exact(kMessage)},
    {.name = "armor_after_a_zero_byte_is_found",
     .command = "{ printf 'x\\000y\\n'; cat sealed.asc; } > nul.txt && "
                "$C open --passphrase-file pass.txt nul.txt && "
                "$C inspect nul.txt | head -n 1 && "
                "$C dearmor nul.txt | cmp - sealed.crv && echo same",
     .exit_code = 0,
     .out =
         exact(std::string(kMessage) + "sender:    alice@example.org\nsame\n")},
    {.name = "text_starting_with_the_magic_is_read_as_armor",
     .command = "{ echo 'CRVN1 is the start of this mail'; cat sealed.asc; } "
                "> magic.txt && $C open --passphrase-file pass.txt magic.txt",
     .exit_code = 0,
     .out = exact(kMessage)},
    {.name = "empty_message_without_passphrase",
     .command = kSeal + "--no-passphrase < /dev/null | $C open",
     .exit_code = 0,
     .err = exact(kNoPassphraseWarning + std::string(kNoPassphraseNote))},
    {.name = "no_passphrase_envelope_opens_without_asking",
     .command = "$C open nopass.crv",
     .exit_code = 0,
     .out = exact(kMessage),
     .err = exact(kNoPassphraseNote)},
    // Passphrase sources.
    {.name = "passphrase_from_a_descriptor",
     .command = "$C open --passphrase-fd 3 sealed.crv 3< pass.txt",
     .exit_code = 0,
     .out = exact(kMessage)},
    {.name = "passphrase_from_standard_input",
     .command = "$C open --passphrase-fd 0 sealed.crv < pass.txt",
     .exit_code = 0,
     .out = exact(kMessage)},
    {.name = "passphrase_file_first_line_without_crlf",
     .command = "$C open --passphrase-file pass-crlf.txt sealed.crv",
     .exit_code = 0,
     .out = exact(kMessage)},
    {.name = "passphrase_and_envelope_both_on_standard_input",
     .command = "$C open --passphrase-fd 0 < sealed.crv",
     .exit_code = 1,
     .err = exact("corvane: open: the envelope and the passphrase cannot both "
                  "come from standard input (see 'corvane open --help')\n")},
    {.name = "empty_passphrase_is_refused_when_sealing",
     .command = kSeal + "--passphrase-file empty-pass.txt -o x.crv msg.txt",
     .exit_code = 1,
     .err = exact("corvane: cannot seal: the passphrase is empty; use "
                  "--no-passphrase to seal without one\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "sealing_without_any_passphrase_source_or_terminal",
     .command = kSeal + "-o x.crv msg.txt",
     .exit_code = 1,
     .err = exact("corvane: cannot seal: no terminal to ask for the passphrase "
                  "on; use --passphrase-file FILE, --passphrase-fd N or "
                  "--no-passphrase\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "no_passphrase_warns",
     .command = kSeal + "--no-passphrase -o x.crv msg.txt",
     .exit_code = 0,
     .err = exact(kNoPassphraseWarning),
     .files = {{"x.crv", any()}}},
    {.name = "failed_seal_prints_only_the_failure",
     .command = kMakeLongPassphrase + "; " + kSeal +
                "--no-passphrase -o x.crv /proc/self/mem; echo $?; " + kSeal +
                "--passphrase-file long.txt -o x.crv /proc/self/mem",
     .exit_code = 2,
     .out = exact("2\n"),
     .err = exact("corvane: cannot seal: '/proc/self/mem' could not be read: "
                  "Input/output error\n"
                  "corvane: cannot seal: '/proc/self/mem' could not be read: "
                  "Input/output error\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "long_passphrase_warns",
     .command = kMakeLongPassphrase + " && " + kSeal +
                "--passphrase-file long.txt -o x.crv msg.txt",
     .exit_code = 0,
     .err = exact("corvane: warning: only the first 256 bytes of the "
                  "passphrase count\n"),
     .files = {{"x.crv", any()}}},
    {.name = "two_passphrase_sources",
     .command = kSeal + "--no-passphrase --passphrase-file pass.txt msg.txt",
     .exit_code = 1,
     .err = exact("corvane: seal: give only one of --passphrase-file, "
                  "--passphrase-fd and --no-passphrase (see 'corvane seal "
                  "--help')\n")},
    {.name = "missing_passphrase_file",
     .command = kSeal + "--passphrase-file nope.txt -o x.crv msg.txt",
     .exit_code = 2,
     .err = exact("corvane: cannot seal: the passphrase file 'nope.txt' could "
                  "not be read: No such file or directory\n"),
     .files = {{"x.crv", absent()}}},
    // Failures leave no output, and an existing output untouched.
    {.name = "wrong_passphrase",
     .command = "$C open --passphrase-file wrong.txt -o out.txt sealed.crv",
     .exit_code = 3,
     .err = exact(kWrongPassphrase),
     .files = {{"out.txt", absent()}}},
    {.name = "wrong_passphrase_keeps_an_existing_output",
     .command = "printf keep > out.txt; "
                "$C open --passphrase-file wrong.txt -o out.txt mail.txt",
     .exit_code = 3,
     .err = exact(kWrongPassphrase),
     .files = {{"out.txt", exact("keep")}}},
    {.name = "passphrase_for_an_envelope_sealed_without",
     .command = "$C open --passphrase-file pass.txt nopass.crv",
     .exit_code = 3,
     .err = exact("corvane: cannot open: wrong passphrase, or the envelope was "
                  "altered (it was sealed without a passphrase)\n")},
    {.name = "no_passphrase_for_an_envelope_sealed_with_one",
     .command = "$C open --no-passphrase -o out.txt sealed.crv",
     .exit_code = 3,
     .err = exact("corvane: cannot open: wrong passphrase, or the envelope was "
                  "altered (it was sealed with a passphrase)\n"),
     .files = {{"out.txt", absent()}}},
    {.name = "altered_envelope",
     .command = "$C open --passphrase-file pass.txt altered.crv",
     .exit_code = 3,
     .err = exact(kWrongPassphrase)},
    {.name = "expired_envelope",
     .command = "$C open --passphrase-file pass.txt -o out.txt expired.crv",
     .exit_code = 5,
     .err = exact("corvane: cannot open: the envelope expired at "
                  "1970-01-01T00:16:40Z\n"),
     .files = {{"out.txt", absent()}}},
    {.name = "expired_envelope_is_refused_without_asking",
     .command = "$C open expired.crv",
     .exit_code = 5,
     .err = exact("corvane: cannot open: the envelope expired at "
                  "1970-01-01T00:16:40Z\n")},
    {.name = "truncated_envelope",
     .command = "$C open --passphrase-file pass.txt -o out.txt truncated.crv",
     .exit_code = 7,
     .err = exact("corvane: cannot open: the envelope is truncated: its header "
                  "announces 32 message bytes, 31 are present\n"),
     .files = {{"out.txt", absent()}}},
    // Through a pipe, an envelope that ends before its announced length is
    // searched from the spool it went to: a cut one is truncated, one whose
    // header is followed by armored text is read as text.
    {.name = "truncated_envelope_through_a_pipe",
     .command = "cat truncated.crv | $C open --passphrase-file pass.txt; "
                "head -c 4000 /dev/zero | " +
                kSeal +
                "--no-passphrase -o big.crv 2>/dev/null && "
                "{ head -c 760 big.crv; cat sealed.asc; } | "
                "$C open --passphrase-file pass.txt",
     .exit_code = 0,
     .out = exact(kMessage),
     .err = exact("corvane: cannot open: the envelope is truncated: its header "
                  "announces 32 message bytes, 31 are present\n")},
    {.name = "open_neither_envelope_nor_armor",
     .command = "$C open msg.txt",
     .exit_code = 7,
     .err = exact("corvane: cannot open: the input is neither an envelope nor "
                  "text holding a readable armored envelope\n")},
    {.name = "armor_refuses_what_is_no_envelope",
     .command = "$C armor -o x.asc msg.bin",
     .exit_code = 7,
     .err = exact("corvane: cannot armor: the input is not a binary envelope "
                  "(it does not start with CRVN1)\n"),
     .files = {{"x.asc", absent()}}},
    {.name = "dearmor_without_armor",
     .command = "$C dearmor -o x.crv msg.txt",
     .exit_code = 7,
     .err = exact("corvane: cannot dearmor: the input holds no readable "
                  "armored envelope\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "missing_input",
     .command = "$C open nope.crv",
     .exit_code = 2,
     .err = exact("corvane: cannot open: 'nope.crv' could not be read: No such "
                  "file or directory\n")},
    {.name = "output_in_a_missing_directory",
     .command = kSeal + "--passphrase-file pass.txt -o nodir/x.crv msg.txt",
     .exit_code = 2,
     .err = exact("corvane: cannot seal: 'nodir/x.crv' could not be created: "
                  "No such file or directory\n")},
    // Outputs that are not plain files stay what they are.
    {.name = "output_link_to_a_device_is_replaced",
     .command = "ln -s /dev/null null.out && "
                "$C open --passphrase-file pass.txt -o null.out sealed.crv && "
                "test ! -L null.out && test -c /dev/null && echo replaced",
     .exit_code = 0,
     .out = exact("replaced\n"),
     .files = {{"null.out", exact(kMessage), 0600}}},
    {.name = "output_to_a_fifo",
     .command = "mkfifo f && { timeout 10 cat f > got & } && "
                "$C open --passphrase-file pass.txt -o f sealed.crv && wait && "
                "test -p f && echo fifo",
     .exit_code = 0,
     .out = exact("fifo\n"),
     .files = {{"got", exact(kMessage)}}},
    {.name = "output_through_a_link_replaces_the_link",
     .command = "mkdir sub && printf old > sub/real.txt && "
                "ln -s sub/real.txt link.txt && "
                "$C open --passphrase-file pass.txt -o link.txt sealed.crv && "
                "test ! -L link.txt && ls -a sub",
     .exit_code = 0,
     .out = exact(".\n..\nreal.txt\n"),
     .files = {{"sub/real.txt", exact("old")},
               {"link.txt", exact(kMessage), 0600}}},
    {.name = "file_size_limit",
     .command = "head -c 100000 /dev/zero > big && "
                "(ulimit -f 10; exec " +
                kSeal + "--passphrase-file pass.txt -o big.crv big)",
     .exit_code = 2,
     .err = exact("corvane: cannot seal: 'big.crv' could not be written: File "
                  "too large\n"),
     .files = {{"big.crv", absent()}}},
    // Output that is the input.
    {.name = "output_is_the_input",
     .command = kSeal + "--passphrase-file pass.txt -o msg.txt msg.txt",
     .exit_code = 1,
     .err = exact("corvane: cannot seal: the output 'msg.txt' is the same file "
                  "as the input 'msg.txt'; write the result to another file\n"),
     .files = {{"msg.txt", exact(kMessage)}}},
    {.name = "output_is_the_input_through_a_link",
     .command = "ln sealed.crv link.crv && cp sealed.crv copy.crv && "
                "$C open --passphrase-file pass.txt -o link.crv sealed.crv",
     .exit_code = 1,
     .err = exact("corvane: cannot open: the output 'link.crv' is the same "
                  "file as the input 'sealed.crv'; write the result to another "
                  "file\n"),
     .files = {{"sealed.crv", same_as("copy.crv")}}},
    {.name = "output_is_the_redirected_input",
     .command = "$C dearmor -o sealed.asc < sealed.asc",
     .exit_code = 1,
     .err = exact("corvane: cannot dearmor: the output 'sealed.asc' is the "
                  "same file as the input standard input; write the result to "
                  "another file\n")},
    // Inspecting without opening.
    {.name = "inspect_binary",
     .command = "$C inspect sealed.crv",
     .exit_code = 0,
     .out = matches(kSealedHeader)},
    {.name = "inspect_armored_in_a_mail",
     .command = "$C inspect < mail.txt",
     .exit_code = 0,
     .out = matches("envelope 1 of 1: part 1, line 3\n" + kSealedHeader)},
    {.name = "inspect_expired",
     .command = "$C inspect expired.crv",
     .exit_code = 0,
     .out = matches(
         "[^]*\nexpires:   1970-01-01T00:16:40Z\nexpired:   yes\n[^]*")},
    {.name = "inspect_no_passphrase",
     .command = "$C inspect nopass.crv",
     .exit_code = 0,
     .out = matches("sender:    a@example\\.org\n[^]*\nexpires:   never\n"
                    "expired:   no\nflags:     none\nmessage:   32 bytes\n")},
    {.name = "inspect_truncated",
     .command = "$C inspect truncated.crv",
     .exit_code = 0,
     .out = matches("[^]*\nmessage:   32 bytes \\(truncated: 31 present\\)\n")},
    {.name = "inspect_escapes_c1_controls",
     .command = kPatchSubject + "$C inspect c1.crv",
     .exit_code = 0,
     .out = matches("[^]*\nsubject:   \\\\xc2\\\\x9b\xc2\xa0terly "
                    "report\n[^]*")},
    {.name = "inspect_escapes_bidi_controls_and_lone_c1_bytes",
     .command = "cp sealed.crv bidi.crv && printf '\\342\\200\\256\\233' | "
                "dd of=bidi.crv bs=1 conv=notrunc 2>/dev/null seek=" +
                std::to_string(offsetof(corvane_envelope_header, subject)) +
                " && $C inspect bidi.crv | grep '^subject' && "
                "$C inspect --json bidi.crv | grep -o '\"subject\":\"[^\"]*\"'",
     .exit_code = 0,
     .out = exact("subject:   \\xe2\\x80\\xae\\x9bterly report\n"
                  "\"subject\":\"\\u202e\\ufffdterly report\"\n")},
    {.name = "inspect_escapes_invisible_characters",
     .command = "cp sealed.crv zw.crv && "
                "printf '\\342\\200\\213\\342\\200\\251\\357\\273\\277' | "
                "dd of=zw.crv bs=1 conv=notrunc 2>/dev/null seek=" +
                std::to_string(offsetof(corvane_envelope_header, subject)) +
                " && $C inspect zw.crv | grep '^subject' && "
                "$C inspect --json zw.crv | grep -o '\"subject\":\"[^\"]*\"'",
     .exit_code = 0,
     .out = exact("subject:   \\xe2\\x80\\x8b\\xe2\\x80\\xa9\\xef\\xbb\\xbf"
                  " report\n"
                  "\"subject\":\"\\u200b\\u2029\\ufeff report\"\n")},
    // The command line.
    {.name = "sender_is_required",
     .command = "$C seal --to b --no-passphrase msg.txt",
     .exit_code = 1,
     .err = exact("corvane: seal: --from SENDER is required (see 'corvane seal "
                  "--help')\n")},
    {.name = "empty_sender_is_refused",
     .command = "$C seal --from '' --to b --no-passphrase msg.txt",
     .exit_code = 1,
     .err = exact("corvane: seal: --from SENDER is empty; name the sender (see "
                  "'corvane seal --help')\n")},
    {.name = "empty_recipient_is_refused",
     .command = "$C seal --from a --to= --no-passphrase msg.txt",
     .exit_code = 1,
     .err = exact("corvane: seal: --to RECIPIENT is empty; name the recipient "
                  "(see 'corvane seal --help')\n")},
    {.name = "explain_without_armor_is_refused",
     .command = "$C seal --from a --to b --explain --no-passphrase msg.txt",
     .exit_code = 1,
     .err = exact("corvane: seal: --explain puts its note before armored text: "
                  "give -a too (see 'corvane seal --help')\n")},
    {.name = "line_break_in_subject",
     .command =
         kSeal + "--subject \"$(printf 'a\\n\\nb')\" --no-passphrase msg.txt",
     .exit_code = 1,
     .err = exact("corvane: seal: --subject holds a control, bidirectional or "
                  "invisible character (a line break, say) (see 'corvane "
                  "seal --help')\n")},
    {.name = "c1_control_in_subject",
     .command = kSeal +
                "--subject \"$(printf 'a\\302\\233b')\" --no-passphrase "
                "msg.txt",
     .exit_code = 1,
     .err = exact("corvane: seal: --subject holds a control, bidirectional or "
                  "invisible character (a line break, say) (see 'corvane "
                  "seal --help')\n")},
    {.name = "bidi_control_in_sender",
     .command = "$C seal --from \"$(printf 'alice\\342\\200\\256')\" --to b "
                "--no-passphrase msg.txt",
     .exit_code = 1,
     .err = exact("corvane: seal: --from holds a control, bidirectional or "
                  "invisible character (a line break, say) (see 'corvane "
                  "seal --help')\n")},
    // A libcrypto whose configuration leaves no AES-256-GCM or SHA-256 to
    // fetch is named as such, not as a wrong passphrase.
    {.name = "open_where_libcrypto_lacks_the_algorithms",
     .command = "printf 'openssl_conf = init\\n[init]\\nalg_section = "
                "algs\\n[algs]\\ndefault_properties = provider=none\\n' "
                "> conf && OPENSSL_CONF=$PWD/conf $C open --passphrase-file "
                "pass.txt sealed.crv",
     .exit_code = 8,
     .err = exact("corvane: cannot open: libcrypto offers no AES-256-GCM or "
                  "SHA-256 (its configuration lacks them)\n")},
    {.name = "zero_width_space_in_sender",
     .command = "$C seal --from \"$(printf 'ali\\342\\200\\213ce')\" --to b "
                "--no-passphrase msg.txt",
     .exit_code = 1,
     .err = exact("corvane: seal: --from holds a control, bidirectional or "
                  "invisible character (a line break, say) (see 'corvane "
                  "seal --help')\n")},
    {.name = "byte_order_mark_in_recipient",
     .command = "$C seal --from a --to \"$(printf '\\357\\273\\277bob')\" "
                "--no-passphrase msg.txt",
     .exit_code = 1,
     .err = exact("corvane: seal: --to holds a control, bidirectional or "
                  "invisible character (a line break, say) (see 'corvane "
                  "seal --help')\n")},
    {.name = "line_separator_in_subject",
     .command = kSeal +
                "--subject \"$(printf 'a\\342\\200\\250b')\" --no-passphrase "
                "msg.txt",
     .exit_code = 1,
     .err = exact("corvane: seal: --subject holds a control, bidirectional or "
                  "invisible character (a line break, say) (see 'corvane "
                  "seal --help')\n")},
    {.name = "lone_c1_byte_in_recipient",
     .command = "$C seal --from a --to \"$(printf 'b\\233')\" "
                "--no-passphrase msg.txt",
     .exit_code = 1,
     .err = exact("corvane: seal: --to holds a control, bidirectional or "
                  "invisible character (a line break, say) (see 'corvane "
                  "seal --help')\n")},
    {.name = "euro_sign_in_subject_is_text",
     .command =
         "$C seal --from a --to b --subject \"$(printf '\\342\\202\\254')\" "
         "--no-passphrase -o e.crv msg.txt 2>/dev/null && "
         "$C inspect e.crv | "
         "grep '^subject'",
     .exit_code = 0,
     .out = exact("subject:   \xe2\x82\xac\n")},
    {.name = "sender_too_long",
     .command =
         "$C seal --from $(printf '%0128d' 0) --to b --no-passphrase msg.txt",
     .exit_code = 1,
     .err = exact("corvane: seal: --from is longer than 127 bytes (see "
                  "'corvane seal --help')\n")},
    {.name = "empty_output_name",
     .command = "$C armor -o '' sealed.crv",
     .exit_code = 1,
     .err = exact("corvane: armor: -o needs a file name (see 'corvane armor "
                  "--help')\n")},
    {.name = "expiry_not_a_number",
     .command = kSeal + "--expires soon --no-passphrase msg.txt",
     .exit_code = 1,
     .err = exact("corvane: seal: --expires needs a number (a whole number "
                  "from 0 to 4294967295), not 'soon' (see 'corvane seal "
                  "--help')\n")},
    {.name = "unknown_command",
     .command = "$C frobnicate",
     .exit_code = 1,
     .err = exact("corvane: unknown command 'frobnicate' (see 'corvane "
                  "--help')\n")},
    {.name = "version",
     .command = "$C --version",
     .exit_code = 0,
     .out = matches("corvane 1\\.0\\.0-FIPS203\n"
                    "AES-256-GCM, SHA-256 key derivation \\(no ML-KEM, "
                    "nothing FIPS-validated\\), OpenSSL 3\\.[^\n]+\n")},
    {.name = "help_lists_the_exit_codes",
     .command = "$C --help",
     .exit_code = 0,
     .out =
         matches("Usage: corvane COMMAND[^]*\n  5  the envelope has expired\n"
                 "[^]*  7  not an envelope[^]*")},
    {.name = "every_command_has_help",
     .command = "for c in seal open armor dearmor inspect passphrase keygen "
                "bench; do "
                "$C $c --help | head -n 1 | cut -d' ' -f1-3; done",
     .exit_code = 0,
     .out = exact("Usage: corvane seal\nUsage: corvane open\nUsage: corvane "
                  "armor\nUsage: corvane dearmor\nUsage: corvane inspect\n"
                  "Usage: corvane passphrase\nUsage: corvane keygen\nUsage: "
                  "corvane bench\n")},
    {.name = "keygen_writes_a_private_file",
     .command = "$C keygen -o key.txt",
     .exit_code = 0,
     .err = exact("corvane: note: no operation of this version uses this key "
                  "pair; sealing and opening take a passphrase or none\n"),
     .files = {{"key.txt",
                matches(
                    "public-key: [0-9a-f]{384}\nsecret-key: [0-9a-f]{128}\n"),
                0600}}},
    {.name = "bench",
     .command = "$C bench -n 20",
     .exit_code = 0,
     .out = matches("[0-9]+ round trips per second \\(20 rounds\\)\n")},
    {.name = "bench_needs_a_positive_count",
     .command = "$C bench -n 0",
     .exit_code = 1,
     .err = exact("corvane: bench: -n is out of range (a whole number from 1 "
                  "to 2147483647) (see 'corvane bench --help')\n")},
    // On a terminal.
    {.name = "binary_envelope_refused_on_a_terminal",
     .command = kSeal + "--passphrase-file pass.txt msg.txt",
     .exit_code = 1,
     .out = exact("corvane: cannot seal: refusing to write binary output to a "
                  "terminal; use -a for armored text, or -o FILE\n"),
     .terminal = true},
    // The terminal named as it is; a link to it is replaced like any other.
    {.name = "binary_envelope_refused_on_a_terminal_given_as_output",
     .command = kSeal + "--passphrase-file pass.txt -o /dev/tty msg.txt; " +
                "ln -s /dev/tty t && " + kSeal +
                "--passphrase-file pass.txt -o t msg.txt && test ! -L t && "
                "test -s t && echo replaced",
     .exit_code = 0,
     .out = exact("corvane: cannot seal: refusing to write binary output to "
                  "the terminal '/dev/tty'; use -a for armored text, or -o "
                  "FILE\nreplaced\n"),
     .terminal = true},
    {.name = "dearmored_envelope_refused_on_a_terminal",
     .command = "$C dearmor sealed.asc",
     .exit_code = 1,
     .out = exact("corvane: cannot dearmor: refusing to write binary output to "
                  "a terminal; use -o FILE\n"),
     .terminal = true},
    {.name = "armored_envelope_shown_on_a_terminal",
     .command = kSeal + "-a --passphrase-file pass.txt msg.txt",
     .exit_code = 0,
     .out = matches("-----BEGIN CORVANE ENVELOPE-----\n[^]*\n"
                    "-----END CORVANE ENVELOPE-----\n"),
     .terminal = true},
    {.name = "seal_asks_twice_with_echo_off",
     .command = kSeal +
                "-o p.crv msg.txt && "
                "printf '" +
                kTyped + "\\n' | $C open --passphrase-fd 0 p.crv",
     .exit_code = 0,
     .out =
         exact(kStrengthLine +
               std::string("Passphrase: \nRepeat passphrase: \n") + kMessage),
     .terminal = true,
     .dialogue = {{"Passphrase: ", kTyped + "\n"},
                  {"Repeat passphrase: ", kTyped + "\n"}}},
    {.name = "seal_refuses_passphrases_that_differ",
     .command = kSeal + "-o p.crv msg.txt",
     .exit_code = 1,
     .out = exact(kStrengthLine +
                  std::string("Passphrase: \nRepeat passphrase: \ncorvane: "
                              "cannot seal: the passphrases do not match\n")),
     .files = {{"p.crv", absent()}},
     .terminal = true,
     .dialogue = {{"Passphrase: ", kTyped + "\n"},
                  {"Repeat passphrase: ", kTyped + "X\n"}}},
    {.name = "open_asks_once",
     .command = "$C open sealed.asc",
     .exit_code = 0,
     .out = exact(std::string("Passphrase: \n") + kMessage),
     .terminal = true,
     .dialogue = {{"Passphrase: ", std::string(kPassphrase) + "\n"}}},
    // The passphrase is asked of the block that is opened, at any size:
    // here not of the first, which starts like an envelope sealed without
    // one but has a base64 character too many.
    {.name = "open_asks_for_the_passphrase_of_the_block_it_opens",
     .command = "for n in 1000 13000000; do head -c $n /dev/zero > m && " +
                kSeal +
                "--no-passphrase -a -o m.asc m 2>/dev/null && "
                "{ sed 's/^-----END/A&/' m.asc; cat sealed.asc; } > t && "
                "$C open t; done",
     .exit_code = 0,
     .out = exact(std::string("Passphrase: \n") + kMessage + "Passphrase: \n" +
                  kMessage),
     .terminal = true,
     .dialogue = {{"Passphrase: ", std::string(kPassphrase) + "\n"},
                  {"Passphrase: ", std::string(kPassphrase) + "\n"}}},
    {.name = "open_with_a_wrong_typed_passphrase",
     .command = "$C open -o out.txt sealed.crv",
     .exit_code = 3,
     .out = exact(std::string("Passphrase: \n") + kWrongPassphrase),
     .files = {{"out.txt", absent()}},
     .terminal = true,
     .dialogue = {{"Passphrase: ", "a wrong guess\n"}}},
};

// Turns each row of kCases into a test of its own, so a new case needs a new row and nothing else,
// and one failing row does not stop the others. The tests are listed under Commands/CliTest, which
// a filter such as Commands/CliTest.* selects. case_name supplies the last part of each test's
// name; GoogleTest takes only ASCII letters, digits and underscores there and aborts at start-up
// on an invalid or repeated name, which would keep the whole binary from running. The names in the
// table keep to lower-case words joined by underscores.
INSTANTIATE_TEST_SUITE_P(Commands, CliTest, testing::ValuesIn(kCases),
                         case_name);

}  // namespace
}  // namespace corvane::tool_test
