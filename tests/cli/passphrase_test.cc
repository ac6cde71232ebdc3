// SPDX-License-Identifier: Apache-2.0
// Passphrases through the tool: the strength check of every source when
// sealing, the verdicts shared with the page, 'corvane passphrase',
// descriptors the caller did not give or that are the input, and terminals
// whose echo cannot be turned off.
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "tool_harness.h"

namespace corvane::tool_test {
namespace {

// Regular-expression text that matches `text` exactly.
std::string literal(const std::string &text) {
  // Characters are copied one at a time, so a newline or a quote passes through as it is and only
  // the characters with a meaning in a pattern change.
  std::string re;
  for (char c : text) {
    // These are the characters that act as operators outside a bracket expression. The full stop
    // that ends kStrengthLine becomes "\.", for instance, and so stops matching just any
    // character. A '-' needs no backslash here, because it is special only inside brackets.
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
      re += '\\';
    }
    re += c;
  }
  return re;
}

// Plain text, unlike the patterns below: exact() takes it as it stands, but inside a larger
// pattern it has to go through literal() first.
const std::string kStrengthLine =
    "Envelopes hash the passphrase once, so only a long random one protects "
    "them; 'corvane passphrase' prints one.\n";
// A pattern for matches(): the parentheses of the message are escaped, and the rating is any
// number, so a change in how passphrases are rated does not break the cases while the verdict
// stays the same. The limit of 80 bits is spelled out and must follow the tool.
const std::string kRefusal =
    "corvane: cannot seal: the passphrase is too easy to guess \\(rated "
    "[0-9]+ bits, 80 bits needed\\): an envelope hashes it only once, so "
    "guesses are cheap; run 'corvane passphrase' for a strong one, or give "
    "--allow-weak to seal anyway\n";
// Takes the place of kRefusal when --allow-weak is given: the same limit of 80 bits is missed, but
// sealing goes on.
const std::string kAllowedWeak =
    "corvane: warning: sealing with a passphrase that is easy to guess "
    "\\(rated [0-9]+ bits, 80 bits needed\\); 'corvane passphrase' makes a "
    "strong one\n";
// The milder warning, for a passphrase that meets the 80 bits needed but not the 100 of the
// margin. It appears without --allow-weak, and the exit code stays 0.
const std::string kBelowMargin =
    "corvane: warning: the passphrase is rated [0-9]+ bits, short of the 100 "
    "bits that leave a margin against faster guessing; 'corvane passphrase' "
    "makes a strong one\n";
// One word is consonant, vowel, consonant, vowel, consonant, from 16 consonants and 5 vowels.
// Those 21 letters and the '-' are what every_letter_is_drawn lists, so the two change together.
// The length matters too: 42 words are 42 * 5 letters and 41 hyphens, 251 bytes, to which
// longest_passphrase_with_either_line_end adds 773 to reach exactly 1024.
const std::string kWord =
    "[bdfghjklmnprstvz][aeiou][bdfghjklmnprstvz][aeiou]"
    "[bdfghjklmnprstvz]";
// The first word and seven more, each after a hyphen: 8 * 5 + 7 = 47 characters and the line end.
// This is what the tool prints when --words is not given. With 16 * 16 * 16 * 5 * 5 = 102400
// possible words, eight drawn evenly come to about 133 bits, above the margin of 100.
const std::string kEightWords = kWord + "(-" + kWord + "){7}\n";
// Compared with exact(), so its parentheses are not escaped. The prompt and a terminal given by
// --passphrase-fd must both fail with this same text, and no "Passphrase: " may come before it.
const char kEchoRefused[] =
    "corvane: cannot open: echo could not be turned off on the terminal "
    "(Input/output error); the passphrase is not read where it would show\n";
// Runs the tool with tcsetattr failing; the sanitizer runtime, when there
// is one, is told that it does not come first.
const std::string kEchoOffFails =
    "LD_PRELOAD=" ECHO_OFF_FAILS
    " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 ";

// ---- The strength check: each passphrase through each source -----------

enum class Outcome { kRefused, kWarned, kAccepted };

// One passphrase and the verdict it should get. strength_cases() crosses the rows with the
// sources, so a new row adds up to four cases.
struct Strength {
  // Becomes the middle of the case name, as in "fd_single_letter_is_refused", so two rows must not
  // share one.
  const char *name;
  // Placed between single quotes in a shell command, so it must not hold a single quote itself.
  // Characters such as '&' in "Tr0ub4dor&3" are harmless there.
  std::string passphrase;
  // The verdict without --allow-weak; strength_case() works out what the flag makes of it.
  Outcome outcome;
  // The harness shows echo was off by finding no typed passphrase on the
  // terminal; a one-letter one is in every message, so it is not typed.
  bool typed = true;
};

// The rows reach all three outcomes. The refused ones show that length is not enough: "correct
// horse battery staple" has 28 characters and still fails, being widely published. The sentence is
// the one row that lands between the two limits, so it alone exercises kBelowMargin.
const Strength kStrengths[] = {
    {"single_letter", "a", Outcome::kRefused, false},
    {"common_password", "password123", Outcome::kRefused},
    {"published_example", "correct horse battery staple", Outcome::kRefused},
    {"word_in_leet", "Tr0ub4dor&3", Outcome::kRefused},
    {"long_sentence", "a long passphrase nobody will guess", Outcome::kWarned},
    {"generated", kPassphrase, Outcome::kAccepted},
};

// The values index source_names in strength_case(), so a new source needs its name at the same
// position there, a branch in the switch and a place in the list in strength_cases().
enum class Source { kFile, kFd, kPrompt, kFileAllowWeak };

// Seals msg.txt with the passphrase through `source` and, when that
// succeeds, opens the envelope again: opening never judges, so standard
// error holds only what sealing said.
Case strength_case(const Strength &row, Source source) {
  static std::list<std::string> names;
  const char *source_names[] = {"file", "fd", "prompt", "file_allow_weak"};
  Outcome outcome = row.outcome;
  if (source == Source::kFileAllowWeak && outcome == Outcome::kRefused) {
    outcome = Outcome::kWarned;
  }
  const char *verdicts[] = {"refused", "warned", "accepted"};
  names.push_back(std::string(source_names[static_cast<int>(source)]) + "_" +
                  row.name + "_is_" + verdicts[static_cast<int>(outcome)]);

  Case c{.name = names.back().c_str(), .command = "", .exit_code = 0};
  std::string quoted;  // between single quotes in the shell
  for (char ch : row.passphrase) {
    quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  }
  const std::string write = "printf '%s\\n' '" + quoted + "' > p.txt";
  const std::string open = " && $C open --passphrase-file p.txt x.crv";
  switch (source) {
    case Source::kFile:
      c.command = write + " && " + kSeal + "--passphrase-file p.txt";
      break;
    case Source::kFileAllowWeak:
      c.command =
          write + " && " + kSeal + "--allow-weak --passphrase-file p.txt";
      break;
    case Source::kFd:
      c.command = write + " && " + kSeal + "--passphrase-fd 3 3< p.txt";
      break;
    case Source::kPrompt:
      // A refused passphrase is refused at its first entry.
      c.command = write + " && " + kSeal;
      c.terminal = true;
      c.dialogue = {{"Passphrase: ", row.passphrase + "\n"}};
      if (outcome != Outcome::kRefused) {
        c.dialogue.push_back({"Repeat passphrase: ", row.passphrase + "\n"});
      }
      break;
  }
  c.command += " -o x.crv msg.txt" + open;

  std::string said;  // what sealing prints on standard error
  switch (outcome) {
    case Outcome::kRefused:
      c.exit_code = 1;
      said = kRefusal;
      c.files = {{"x.crv", absent()}};
      break;
    case Outcome::kWarned:
      said = row.outcome == Outcome::kRefused ? kAllowedWeak : kBelowMargin;
      break;
    case Outcome::kAccepted:
      break;
  }
  const std::string opened = outcome == Outcome::kRefused ? "" : kMessage;
  if (c.terminal) {  // standard error joins the terminal
    c.out =
        matches(literal(kStrengthLine) + "Passphrase: \n" +
                (outcome == Outcome::kRefused ? "" : "Repeat passphrase: \n") +
                said + opened);
  } else {
    c.out = exact(opened);
    c.err = matches(said);
  }
  return c;
}

// Gives 23 cases: six rows through each of the three sources that read a file or descriptor, and
// five through the prompt.
std::vector<Case> strength_cases() {
  std::vector<Case> cases;
  for (Source source :
       {Source::kFile, Source::kFd, Source::kPrompt, Source::kFileAllowWeak}) {
    for (const Strength &row : kStrengths) {
      // Only the prompt types the passphrase, so a row with typed = false is skipped there and
      // still runs through the other three sources.
      if (source != Source::kPrompt || row.typed) {
        cases.push_back(strength_case(row, source));
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Strength, CliTest, testing::ValuesIn(strength_cases()),
                         case_name);

// ---- The verdicts the page gives too --------------------------------------

// The rows of tests/vectors/passphrase_verdicts.tsv, each sealed with its
// passphrase from a file. A row without a known verdict, or a table that
// cannot be read, is a case that fails.
std::vector<Case> verdict_cases() {
  static std::list<Strength> rows;
  static std::list<std::string> names;
  const std::pair<const char *, Outcome> verdicts[] = {
      {"refuse", Outcome::kRefused},
      {"warn", Outcome::kWarned},
      {"accept", Outcome::kAccepted}};
  std::vector<Case> cases;
  std::ifstream table(PASSPHRASE_VERDICTS);
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const size_t name_end = line.find('\t');
    const size_t verdict_end = line.find('\t', name_end + 1);
    names.push_back("shared_" + line.substr(0, name_end));
    const Outcome *outcome = nullptr;
    for (const auto &[word, meant] : verdicts) {
      if (verdict_end != std::string::npos &&
          line.compare(name_end + 1, verdict_end - name_end - 1, word) == 0) {
        outcome = &meant;
      }
    }
    if (outcome == nullptr) {
      cases.push_back({.name = names.back().c_str(),
                       .command = "echo 'no verdict on this row' >&2",
                       .exit_code = 1});
      continue;
    }
    rows.push_back(
        {names.back().c_str(), line.substr(verdict_end + 1), *outcome});
    cases.push_back(strength_case(rows.back(), Source::kFile));
  }
  if (cases.empty()) {
    cases.push_back({.name = "the_shared_table_is_read",
                     .command = "test -s '" PASSPHRASE_VERDICTS "'",
                     .exit_code = 1});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Verdict, CliTest, testing::ValuesIn(verdict_cases()),
                         case_name);

// ---- corvane passphrase, and descriptors -------------------------------

const Case kCases[] = {
    {.name = "two_runs_differ_and_seal_without_a_warning",
     .command = "$C passphrase -o p1.txt && $C passphrase > p2.txt && "
                "! cmp -s p1.txt p2.txt && " +
                kSeal + "--passphrase-file p1.txt -o a.crv msg.txt && " +
                kSeal +
                "--passphrase-file p2.txt -o b.crv msg.txt && "
                "$C open --passphrase-file p1.txt a.crv",
     .exit_code = 0,
     .out = exact(kMessage),
     .files = {{"p1.txt", matches(kEightWords), 0600},
               {"p2.txt", matches(kEightWords)}}},
    {.name = "words_sets_the_count",
     .command = "$C passphrase --words 42",
     .exit_code = 0,
     .out = matches(kWord + "(-" + kWord + "){41}\n")},
    {.name = "every_letter_is_drawn",
     .command = "for i in 1 2 3 4 5 6 7 8 9 10; do $C passphrase --words 42; "
                "done | fold -w1 | sort -u | tr -d '\\n'",
     .exit_code = 0,
     .out = exact("-abdefghijklmnoprstuvz")},
    {.name = "fewer_than_eight_words",
     .command = "$C passphrase --words 7",
     .exit_code = 1,
     .err = exact("corvane: passphrase: --words is out of range (a whole "
                  "number from 8 to 42) (see 'corvane passphrase --help')\n")},
    {.name = "passphrase_takes_no_input",
     .command = "$C passphrase msg.txt",
     .exit_code = 1,
     .err = exact("corvane: passphrase: unexpected argument 'msg.txt' (see "
                  "'corvane passphrase --help')\n")},
    {.name = "passphrase_shown_on_a_terminal",
     .command = "$C passphrase",
     .exit_code = 0,
     .out = matches(kEightWords),
     .terminal = true},
    // Were the passphrase not read first, the tool's own descriptor for
    // the input would be descriptor 3: the message's first line would
    // become the passphrase and the seal succeed. (The shell closes a
    // descriptor 3 that the test runner may have left open.)
    {.name = "sealing_with_a_descriptor_that_is_not_open",
     .command = "exec 3<&- && " + kSeal + "--passphrase-fd 3 -o x.crv msg.txt",
     .exit_code = 1,
     .err = exact("corvane: cannot seal: the passphrase descriptor 3 is not "
                  "open; open it in the shell, as in '--passphrase-fd 3 3< "
                  "FILE'\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "opening_with_a_descriptor_that_is_not_open",
     .command = "exec 3<&- && $C open --passphrase-fd 3 -o x.txt sealed.crv",
     .exit_code = 1,
     .err = exact("corvane: cannot open: the passphrase descriptor 3 is not "
                  "open; open it in the shell, as in '--passphrase-fd 3 3< "
                  "FILE'\n"),
     .files = {{"x.txt", absent()}}},
    {.name = "descriptor_that_is_the_input_file",
     .command = kSeal + "--passphrase-fd 3 -o x.crv msg.txt 3< msg.txt",
     .exit_code = 1,
     .err = exact("corvane: cannot seal: the passphrase descriptor 3 is the "
                  "message itself; give the passphrase in a file or "
                  "descriptor of its own\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "descriptor_that_is_standard_input_too",
     .command = "cat msg.txt | " + kSeal + "--passphrase-fd 4 -o x.crv 4<&0",
     .exit_code = 1,
     .err = exact("corvane: cannot seal: the passphrase descriptor 4 is the "
                  "message itself; give the passphrase in a file or "
                  "descriptor of its own\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "passphrase_file_that_is_the_input",
     .command = "$C open --passphrase-file /dev/stdin < sealed.crv",
     .exit_code = 1,
     .err = exact("corvane: cannot open: the passphrase file '/dev/stdin' is "
                  "the envelope itself; give the passphrase in a file or "
                  "descriptor of its own\n")},
    // The longest passphrase read, 1024 bytes, with either line end; one
    // byte more is refused.
    {.name = "longest_passphrase_with_either_line_end",
     .command = "{ $C passphrase --words 42 | tr -d '\\n'; "
                "head -c 773 /dev/zero | tr '\\0' x; } > long && "
                "{ cat long; printf '\\r\\n'; } > crlf.txt && "
                "{ cat long; echo; } > lf.txt && " +
                kSeal +
                "--passphrase-file crlf.txt -o x.crv msg.txt && "
                "$C open --passphrase-file lf.txt x.crv",
     .exit_code = 0,
     .out = exact(kMessage),
     .err = exact("corvane: warning: only the first 256 bytes of the "
                  "passphrase count\n")},
    {.name = "passphrase_longer_than_1024_bytes",
     .command = "{ head -c 1025 /dev/zero | tr '\\0' x; printf '\\r\\n'; } "
                "> p.txt && " +
                kSeal + "--passphrase-file p.txt -o x.crv msg.txt",
     .exit_code = 1,
     .err = exact("corvane: cannot seal: the passphrase from 'p.txt' is "
                  "longer than 1024 bytes\n"),
     .files = {{"x.crv", absent()}}},
    // A terminal given as the descriptor is asked with echo off, as the
    // prompt asks (the harness fails any step where echo is on).
    {.name = "descriptor_on_a_terminal_when_opening",
     .command = "$C open --passphrase-fd 0 sealed.crv",
     .exit_code = 0,
     .out = exact(std::string("Passphrase: \n") + kMessage),
     .terminal = true,
     .dialogue = {{"Passphrase: ", std::string(kPassphrase) + "\n"}}},
    {.name = "descriptor_on_a_terminal_when_sealing",
     .command = kSeal + "--passphrase-fd 0 -o p.crv msg.txt && "
                        "$C open --passphrase-file pass.txt p.crv",
     .exit_code = 0,
     .out = exact(kStrengthLine + "Passphrase: \nRepeat passphrase: \n" +
                  kMessage),
     .terminal = true,
     .dialogue = {{"Passphrase: ", std::string(kPassphrase) + "\n"},
                  {"Repeat passphrase: ", std::string(kPassphrase) + "\n"}}},
    // A terminal opened for reading only is asked on, prompt shown.
    {.name = "passphrase_file_that_is_the_terminal",
     .command = "$C open --passphrase-file /dev/tty sealed.crv",
     .exit_code = 0,
     .out = exact(std::string("Passphrase: \n") + kMessage),
     .terminal = true,
     .dialogue = {{"Passphrase: ", std::string(kPassphrase) + "\n"}}},
    {.name = "weak_passphrase_from_the_terminal_as_a_file_is_refused_at_once",
     .command = kSeal + "--passphrase-file /dev/tty -o x.crv msg.txt",
     .exit_code = 1,
     .out = matches(literal(kStrengthLine) + "Passphrase: \n" + kRefusal),
     .files = {{"x.crv", absent()}},
     .terminal = true,
     .dialogue = {{"Passphrase: ", "password123\n"}}},
    {.name = "descriptor_on_a_terminal_open_for_reading_only",
     .command = "$C open --passphrase-fd 3 sealed.crv 3< /dev/tty",
     .exit_code = 0,
     .out = exact(std::string("Passphrase: \n") + kMessage),
     .terminal = true,
     .dialogue = {{"Passphrase: ", std::string(kPassphrase) + "\n"}}},
    {.name = "prompts_of_equal_length_that_differ",
     .command = kSeal + "-o x.crv msg.txt",
     .exit_code = 1,
     .out = exact(kStrengthLine +
                  "Passphrase: \nRepeat passphrase: \ncorvane: cannot seal: "
                  "the passphrases do not match\n"),
     .files = {{"x.crv", absent()}},
     .terminal = true,
     .dialogue =
         {{"Passphrase: ", std::string(kPassphrase) + "\n"},
          {"Repeat passphrase: ",
           // The last byte differs: a comparison of fewer bytes
           // than the answers hold would take them for the same.
           std::string(kPassphrase).replace(sizeof kPassphrase - 2, 1, "x") +
               "\n"}}},
    // Cut at the zero byte, the line would be the right passphrase.
    {.name = "passphrase_file_holding_a_zero_byte",
     .command = std::string("printf '%s\\0x\\n' ") + kPassphrase +
                " > z.txt && $C open --passphrase-file z.txt sealed.crv",
     .exit_code = 1,
     .err = exact("corvane: cannot open: the passphrase from 'z.txt' holds a "
                  "zero byte\n")},
    {.name = "line_of_only_cr_lf_is_an_empty_passphrase",
     .command = "printf '\\r\\n' > e.txt && " + kSeal +
                "--passphrase-file e.txt -o x.crv msg.txt",
     .exit_code = 1,
     .err = exact("corvane: cannot seal: the passphrase is empty; use "
                  "--no-passphrase to seal without one\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "prompt_refused_when_echo_stays_on",
     .command = kEchoOffFails + "$C open -o x.txt sealed.crv",
     .exit_code = 1,
     .out = exact(kEchoRefused),
     .files = {{"x.txt", absent()}},
     .terminal = true},
    {.name = "prompt_refused_when_echo_off_is_ignored",
     .command = "ECHO_OFF_IGNORED=1 " + kEchoOffFails + "$C open sealed.crv",
     .exit_code = 1,
     .out = exact("corvane: cannot open: echo could not be turned off on the "
                  "terminal (the terminal kept it on); the passphrase is not "
                  "read where it would show\n"),
     .terminal = true},
    {.name = "terminal_descriptor_refused_when_echo_stays_on",
     .command = kEchoOffFails + "$C open --passphrase-fd 0 sealed.crv",
     .exit_code = 1,
     .out = exact(kEchoRefused),
     .terminal = true},
    // The engine is built into the tool: no shared library is loaded, so
    // the tool and the library it names cannot be of different builds.
    {.name = "version_needs_no_shared_library",
     .command = "readelf -d $C | grep -c 'NEEDED.*libcorvane'; "
                "$C --version | wc -l",
     .exit_code = 0,
     .out = matches("0\n *2\n")},
};

// The rows of kCases with .terminal set give no .err: standard error joins the terminal, so even
// error messages such as kEchoRefused are expected in .out there.
INSTANTIATE_TEST_SUITE_P(Passphrase, CliTest, testing::ValuesIn(kCases),
                         case_name);

// ---- Secret outputs: an existing FILE is kept unless --force -----------

const std::string kKeyPair =
    "public-key: [0-9a-f]{384}\nsecret-key: [0-9a-f]{128}\n";
// Printed on standard error, so the file holds the key pair and nothing else. It comes only when a
// pair was made: keygen_keeps_an_existing_file expects the error alone.
const std::string kKeygenNote =
    "corvane: note: no operation of this version uses this key pair; sealing "
    "and opening take a passphrase or none\n";

// The files start as "old", so a refused command that had touched them would show. For the link,
// both names are checked, since writing through it would change p.txt. With --force the mode must
// be 0600 even where the old file had 644. Devices and pipes exist as well but need no --force.
const Case kSecretOutputs[] = {
    {.name = "passphrase_keeps_an_existing_file",
     .command = "printf old > p.txt && $C passphrase -o p.txt",
     .exit_code = 1,
     .err = exact("corvane: cannot make a passphrase: 'p.txt' exists; give "
                  "--force to replace it\n"),
     .files = {{"p.txt", exact("old")}}},
    {.name = "keygen_keeps_an_existing_file",
     .command = "printf old > k.txt && $C keygen -o k.txt",
     .exit_code = 1,
     .err = exact("corvane: cannot make a key pair: 'k.txt' exists; give "
                  "--force to replace it\n"),
     .files = {{"k.txt", exact("old")}}},
    {.name = "passphrase_keeps_the_file_behind_a_link",
     .command = "printf old > p.txt && ln -s p.txt link && "
                "$C passphrase -o link",
     .exit_code = 1,
     .err = exact("corvane: cannot make a passphrase: 'link' exists; give "
                  "--force to replace it\n"),
     .files = {{"p.txt", exact("old")}, {"link", exact("old")}}},
    {.name = "passphrase_with_force_replaces",
     .command = "printf old > p.txt && chmod 644 p.txt && "
                "$C passphrase --force -o p.txt",
     .exit_code = 0,
     .files = {{"p.txt", matches(kEightWords), 0600}}},
    {.name = "keygen_with_force_replaces",
     .command = "printf old > k.txt && $C keygen -o k.txt --force",
     .exit_code = 0,
     .err = exact(kKeygenNote),
     .files = {{"k.txt", matches(kKeyPair), 0600}}},
    {.name = "keygen_to_a_new_file",
     .command = "$C keygen -o k.txt",
     .exit_code = 0,
     .err = exact(kKeygenNote),
     .files = {{"k.txt", matches(kKeyPair), 0600}}},
    // Written to, not replaced: nothing is lost.
    {.name = "passphrase_to_a_device",
     .command = "$C passphrase -o /dev/null",
     .exit_code = 0},
    {.name = "passphrase_to_standard_output_by_name_on_a_pipe",
     .command = "$C passphrase -o /dev/stdout | cat",
     .exit_code = 0,
     .out = matches(kEightWords)},
};

INSTANTIATE_TEST_SUITE_P(SecretOutput, CliTest,
                         testing::ValuesIn(kSecretOutputs), case_name);

}  // namespace
}  // namespace corvane::tool_test
