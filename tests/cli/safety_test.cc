// SPDX-License-Identifier: Apache-2.0
// How the tool treats the files and the process it runs in: outputs that
// are links, long names, output synced before it is put in place, nothing
// left behind by a signal or a kill, the terminal restored, no core file,
// and file-to-file commands streamed through the engine.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tool_harness.h"

namespace corvane::tool_test {
namespace {

// The preloaded library that makes the tool meet faults and records calls
// (tests/cli/fault_shim.c), as $SHIM in every case.
class ShimEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    setenv("SHIM", CORVANE_FAULT_SHIM, 1);
    // A sanitized tool checks that its runtime is loaded first; the shim
    // comes before it.
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + ":verify_asan_link_order=0").c_str(), 1);
  }
};
testing::Environment *const kShim =
    testing::AddGlobalTestEnvironment(new ShimEnvironment);

const std::string kOpen = "$C open --passphrase-file pass.txt ";
// Standard input: read to its end, not streamed from a file.
const std::string kOpenStdin = kOpen + "-o out.txt < sealed.crv";
const std::string kName245(245, 'n');
const std::string kName255(255, 'n');

const Case kOutputCases[] = {
    // A link given as -o is replaced; what it points to is never written.
    {.name = "link_is_replaced_not_its_target",
     .command = "mkdir sub && printf old > sub/real.txt && "
                "ln -s sub/real.txt out.txt && " +
                kOpenStdin + " && test ! -L out.txt && echo replaced",
     .exit_code = 0,
     .out = exact("replaced\n"),
     .files = {{"sub/real.txt", exact("old")},
               {"out.txt", exact(kMessage), 0600}}},
    {.name = "link_planted_in_a_sticky_directory",
     .command = "mkdir -m 1777 shared && printf secret > victim.txt && "
                "ln -s ../victim.txt shared/report.txt && "
                "{ chown -h 65534:65534 shared/report.txt 2>/dev/null || :; } "
                "&& " +
                kOpen +
                "-o shared/report.txt < sealed.crv && "
                "test ! -L shared/report.txt && echo replaced",
     .exit_code = 0,
     .out = exact("replaced\n"),
     .files = {{"victim.txt", exact("secret")},
               {"shared/report.txt", exact(kMessage), 0600}}},
    {.name = "dangling_link_is_replaced",
     .command = "ln -s nowhere/x.txt out.txt && " + kOpenStdin +
                " && test ! -L out.txt && test ! -e nowhere && echo replaced",
     .exit_code = 0,
     .out = exact("replaced\n"),
     .files = {{"out.txt", exact(kMessage), 0600}}},
    {.name = "armored_envelope_replaces_a_link",
     .command = "printf old > real.asc && ln -s real.asc x.asc && " + kSeal +
                "-a --passphrase-file pass.txt -o x.asc < msg.txt && "
                "test ! -L x.asc && $C open --passphrase-file pass.txt x.asc",
     .exit_code = 0,
     .out = exact(kMessage),
     .files = {{"real.asc", exact("old")}}},
    // A link is replaced whatever it points to: a fifo (that nobody reads,
    // so a write through it would wait) or a device.
    {.name = "link_to_a_special_file_is_replaced",
     .command = "mkfifo f && ln -s f out.txt && ln -s /dev/null null.txt && "
                "timeout 10 " +
                kOpenStdin + " && timeout 10 " + kOpen +
                "-o null.txt < sealed.crv && test ! -L out.txt && "
                "test ! -L null.txt && test -p f && echo replaced",
     .exit_code = 0,
     .out = exact("replaced\n"),
     .files = {{"out.txt", exact(kMessage), 0600},
               {"null.txt", exact(kMessage), 0600}}},
    // The spool, read back changed (as on storage someone else can change),
    // gives no byte of the message: each piece is checked against the tag
    // the first pass took of it.
    {.name = "spool_read_back_changed_writes_nothing",
     .command = "TMPDIR=/tmp LD_PRELOAD=$SHIM SHIM_FLIP_UNNAMED=1 " + kOpen +
                "sealed.crv > got; echo $?; wc -c < got",
     .exit_code = 0,
     .out = exact("2\n0\n"),
     .err = exact("corvane: cannot open: the ciphertext spooled in $TMPDIR "
                  "('/tmp') read back changed; set TMPDIR to a directory on "
                  "storage no one else can change\n")},
    // A name for one of the tool's descriptors, as typed, is written through
    // it, as the shell opened it (here appending), never replaced.
    {.name = "descriptor_names_are_written_through",
     .command = "printf 'old\\n' > got && " + kOpen +
                "-o /dev/fd/1 sealed.crv >> got && " + kOpen +
                "-o /proc/self/fd/1 sealed.crv >> got && " + kOpen +
                "-o /dev/stdout sealed.crv >> got && " + kOpen +
                "-o /dev/stderr sealed.crv 2>> got && cat got",
     .exit_code = 0,
     .out = exact(std::string("old\n") + kMessage + kMessage + kMessage +
                  kMessage)},
    // A link to a descriptor name is a link like any other: replaced, and
    // the descriptor it leads to gets nothing.
    {.name = "link_to_a_descriptor_name_is_replaced",
     .command = "ln -s /proc/self/fd/1 out1 && ln -s /dev/stderr out2 && " +
                kOpen + "-o out1 sealed.crv && " + kOpen +
                "-o out2 sealed.crv && test ! -L out1 && test ! -L out2",
     .exit_code = 0,
     .files = {{"out1", exact(kMessage), 0600},
               {"out2", exact(kMessage), 0600}}},
    // The passphrase file as the output would be replaced and lost (and
    // with it, for seal, the only way to open the envelope).
    {.name = "seal_output_is_the_passphrase_file",
     .command = "cp pass.txt p && " + kSeal +
                "--passphrase-file p -o p msg.txt; echo $?; cmp p pass.txt",
     .exit_code = 0,
     .out = exact("1\n"),
     .err = exact("corvane: cannot seal: the output 'p' is the same file as "
                  "the passphrase file 'p'; write the result to another "
                  "file\n")},
    {.name = "open_output_is_the_passphrase_file",
     .command = "cp pass.txt p && ln p q && $C open --passphrase-file p -o q "
                "sealed.crv; echo $?; cmp p pass.txt",
     .exit_code = 0,
     .out = exact("1\n"),
     .err = exact("corvane: cannot open: the output 'q' is the same file as "
                  "the passphrase file 'p'; write the result to another "
                  "file\n")},
    // Long names: the temporary names do not grow with the output's.
    {.name = "new_output_of_245_characters",
     .command = kOpen + "-o " + kName245 + " < sealed.crv && cat " + kName245,
     .exit_code = 0,
     .out = exact(kMessage)},
    {.name = "existing_output_of_245_characters",
     .command = "printf old > " + kName245 + " && " + kOpen + "-o " + kName245 +
                " < sealed.crv && cat " + kName245,
     .exit_code = 0,
     .out = exact(kMessage)},
    {.name = "output_of_255_characters_without_unnamed_files",
     .command = "printf old > " + kName255 +
                " && LD_PRELOAD=$SHIM SHIM_NO_TMPFILE=1 " + kOpen + "-o " +
                kName255 + " < sealed.crv && cat " + kName255,
     .exit_code = 0,
     .out = exact(kMessage)},
    {.name = "file_to_file_of_245_characters",
     .command = kSeal + "--passphrase-file pass.txt -o " + kName245 +
                " msg.txt && " + kOpen + kName245,
     .exit_code = 0,
     .out = exact(kMessage)},
    // Without files that have no name, the message waits for its tag
    // before it is written: an altered envelope writes nothing, so a kill
    // at the first write never comes.
    {.name = "altered_envelope_without_unnamed_files_writes_nothing",
     .command = "LD_PRELOAD=$SHIM SHIM_NO_TMPFILE=1 SHIM_SIGNAL=KILL "
                "SHIM_SIGNAL_AT=file-write exec " +
                kOpen + "-o out.txt altered.crv",
     .exit_code = 3,
     .err = exact("corvane: cannot open: wrong passphrase, or the envelope "
                  "was altered\n"),
     .files = {{"out.txt", absent()}}},
    // A temporary file is synced before its rename, the directory after.
    {.name = "temporary_file_synced_then_renamed",
     .command = "LD_PRELOAD=$SHIM SHIM_NO_TMPFILE=1 SHIM_SYNC_LOG=sync.log " +
                kSeal + "--passphrase-file pass.txt -o x.crv < msg.txt",
     .exit_code = 0,
     .files = {{"sync.log", exact("fsync file\nrename\nfsync dir\n")},
               {"x.crv", any(), 0644}}},
    // Armored text and standard output wait for the header with the
    // ciphertext in an unnamed spool in $TMPDIR: where none can be made,
    // the command says so and writes nothing, rather than hold it in memory.
    {.name = "armored_seal_to_a_file_needs_no_spool",
     .command = "TMPDIR=$PWD/none " + kSeal +
                "-a --passphrase-file pass.txt -o x.asc < msg.txt && "
                "$C open --passphrase-file pass.txt x.asc",
     .exit_code = 0,
     .out = exact(kMessage)},
    {.name = "armored_seal_without_a_spool",
     .command = "TMPDIR=$PWD/none " + kSeal +
                "-a --passphrase-file pass.txt -o /dev/stdout < msg.txt > "
                "x.asc",
     .exit_code = 2,
     .err = matches("corvane: cannot seal: the ciphertext could not be "
                    "spooled in \\$TMPDIR \\('/[^']*/none'\\): No such file "
                    "or directory; set TMPDIR to a writable directory with "
                    "room\n"),
     .files = {{"x.asc", exact("")}}},
    {.name = "open_to_standard_output_without_a_spool",
     .command = "TMPDIR=$PWD/none " + kOpen + "sealed.crv | wc -c",
     .exit_code = 0,
     .out = exact("0\n"),
     .err = matches("corvane: cannot open: the ciphertext could not be "
                    "spooled in .*\n")},
    // Standard output waits for the tag, whichever path the envelope took:
    // streamed from a file or from a pipe, through a spool.
    {.name = "altered_envelope_writes_nothing_to_a_pipe",
     .command = "{ " + kOpen + "altered.crv; cat altered.crv | " + kOpen +
                "; } 2>/dev/null | wc -c",
     .exit_code = 0,
     .out = exact("0\n")},
    // Every way in and out, at sizes around the chunk the engine reads.
    {.name = "open_to_a_pipe_around_the_chunk",
     .command = "for n in 0 1 1048575 1048576 1048577 2097153; do "
                "head -c $n /dev/urandom > m && " +
                kSeal +
                "--no-passphrase -o m.crv m 2>/dev/null && "
                "$C open m.crv 2>/dev/null | cmp - m && "
                "$C open -o /dev/stdout m.crv 2>/dev/null | cmp - m && "
                "cat m.crv | $C open 2>/dev/null | cmp - m && "
                "cat m.crv | $C open -o out 2>/dev/null && cmp out m || "
                "echo $n; done",
     .exit_code = 0},
    // Armored text streamed both ways, around the chunk and the 48 bytes of
    // a base64 line (760 + 8 is a multiple of 48), with LF and CR LF lines,
    // and text that is more than one envelope read whole.
    {.name = "armored_around_the_chunk_and_the_line",
     .command = "for n in 0 7 8 9 56 1048576 1048577; do "
                "head -c $n /dev/urandom > m && " +
                kSeal +
                "--no-passphrase -a -o m.asc m 2>/dev/null && "
                "$C open m.asc 2>/dev/null | cmp - m && "
                "sed 's/$/\\r/' m.asc > crlf.asc && "
                "$C open -o out crlf.asc 2>/dev/null && cmp out m && "
                "{ echo Hello; cat m.asc; } > mail.txt && "
                "$C open mail.txt 2>/dev/null | cmp - m || echo $n; done",
     .exit_code = 0},
    {.name = "seal_to_standard_output_without_a_spool",
     .command = "TMPDIR=$PWD/none " + kSeal +
                "--passphrase-file pass.txt < msg.txt | wc -c",
     .exit_code = 0,
     .out = exact("0\n"),
     .err = matches("corvane: cannot seal: the ciphertext could not be "
                    "spooled in .*\n")},
};

// The cases of files without a name (O_TMPFILE), where the file system of
// the sample directories (in /tmp) has them; elsewhere the tool uses named
// temporary files, as the cases above do.
const Case kUnnamedFileCases[] = {
    // Synced before it gets the output's name, the directory after.
    {.name = "new_output_synced_then_linked",
     .command = "LD_PRELOAD=$SHIM SHIM_SYNC_LOG=sync.log " + kOpenStdin,
     .exit_code = 0,
     .files = {{"sync.log", exact("fsync file\nlink\nfsync dir\n")},
               {"out.txt", exact(kMessage), 0600}}},
    {.name = "existing_output_replaced_once_synced",
     .command = "printf old > out.txt && LD_PRELOAD=$SHIM "
                "SHIM_SYNC_LOG=sync.log " +
                kOpenStdin,
     .exit_code = 0,
     .files = {{"sync.log", exact("fsync file\nlink\nrename\nfsync dir\n")},
               {"out.txt", exact(kMessage), 0600}}},
    // Killed while writing: no file holds any of the message.
    {.name = "killed_while_writing_a_new_output",
     .command = "LD_PRELOAD=$SHIM SHIM_SIGNAL=KILL SHIM_SIGNAL_AT=file-write "
                "exec " +
                kOpenStdin,
     .exit_code = 128 + SIGKILL,
     .files = {{"out.txt", absent()}}},
    {.name = "killed_while_replacing_an_output",
     .command = "printf old > out.txt && LD_PRELOAD=$SHIM SHIM_SIGNAL=KILL "
                "SHIM_SIGNAL_AT=file-write exec " +
                kOpenStdin,
     .exit_code = 128 + SIGKILL,
     .files = {{"out.txt", exact("old")}}},
};

std::vector<Case> output_cases() {
  std::vector<Case> cases(std::begin(kOutputCases), std::end(kOutputCases));
  const int fd = open("/tmp", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr,
                 "no files without a name in /tmp (%s): their cases are "
                 "left out\n",
                 std::strerror(errno));
    return cases;
  }
  close(fd);
  cases.insert(cases.end(), std::begin(kUnnamedFileCases),
               std::end(kUnnamedFileCases));
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Output, CliTest, testing::ValuesIn(output_cases()),
                         case_name);

// Every signal that ends the tool by default, met while it writes the
// named temporary file (file systems without unnamed files), from standard
// input and streamed from a file, and while it prompts with echo off.
struct SignalRow {
  const char *name;  // as SHIM_SIGNAL takes it
  int number;
};
std::vector<SignalRow> signal_rows() {
  return {
      {"HUP", SIGHUP},       {"INT", SIGINT},       {"QUIT", SIGQUIT},
      {"ABRT", SIGABRT},     {"TERM", SIGTERM},     {"PIPE", SIGPIPE},
      {"ALRM", SIGALRM},     {"USR1", SIGUSR1},     {"USR2", SIGUSR2},
      {"XCPU", SIGXCPU},     {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},
      {"POLL", SIGPOLL},     {"PWR", SIGPWR},       {"SYS", SIGSYS},
      {"STKFLT", SIGSTKFLT}, {"RTMIN", SIGRTMIN},   {"RTMIN+5", SIGRTMIN + 5}};
}

std::vector<Case> signal_cases() {
  static std::vector<std::string> names;  // Case names point into it
  std::vector<Case> cases;
  for (const SignalRow &row : signal_rows()) {
    std::string id = row.name;
    for (char &c : id) {
      c = c == '+' ? '_' : static_cast<char>(std::tolower(c));
    }
    names.push_back(id + "_while_writing");
    names.push_back(id + "_while_prompting");
    names.push_back(id + "_while_streaming_a_file");
  }
  size_t n = 0;
  for (const SignalRow &row : signal_rows()) {
    const std::string shim =
        "LD_PRELOAD=$SHIM SHIM_SIGNAL=" + std::string(row.name) +
        " SHIM_SIGNAL_AT=";
    cases.push_back(
        {.name = names[n++].c_str(),
         .command = shim + "file-write SHIM_NO_TMPFILE=1 exec " + kOpenStdin,
         .exit_code = 128 + row.number,
         .files = {{"out.txt", absent()}}});
    // The shell's report of the signal goes to /dev/null; the terminal
    // shows the prompt, the line the tool ends it with, and echo back on.
    cases.push_back(
        {.name = names[n++].c_str(),
         .command = "{ " + shim +
                    "tty-read $C open -o out.txt sealed.asc; echo $? >&3; } "
                    "3>&1 2>/dev/null; stty -a | tr ' ;' '\\n\\n' | "
                    "grep -x -e echo -e -echo",
         .exit_code = 0,
         .out = exact("Passphrase: \n" + std::to_string(128 + row.number) +
                      "\necho\n"),
         .files = {{"out.txt", absent()}},
         .terminal = true});
    cases.push_back({.name = names[n++].c_str(),
                     .command = shim + "file-write SHIM_NO_TMPFILE=1 exec " +
                                kOpen + "-o out.txt sealed.crv",
                     .exit_code = 128 + row.number,
                     .files = {{"out.txt", absent()}}});
  }
  // Stopped at the prompt (Ctrl-Z), the tool hands the shell its terminal
  // with echo on, and turns it off again when continued: "ready" comes
  // once it has been continued, and the passphrase is typed then.
  cases.push_back({.name = "tstp_while_prompting",
                   .command =
                       "set -m; LD_PRELOAD=$SHIM SHIM_SIGNAL=TSTP "
                       "SHIM_SIGNAL_AT=tty-read $C open -o out.txt sealed.asc; "
                       "stty -a | tr ' ;' '\\n\\n' | grep -x -e echo -e -echo; "
                       "{ sleep 0.5; printf ready; } & fg >/dev/null; echo $?",
                   .exit_code = 0,
                   .out = exact("Passphrase: echo\nready\n0\n"),
                   .files = {{"out.txt", exact(kMessage), 0600}},
                   .terminal = true,
                   .dialogue = {{"ready", std::string(kPassphrase) + "\n"}}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, CliTest, testing::ValuesIn(signal_cases()),
                         case_name);

// A file sealed or opened to a file streams through the engine, as the
// library's file functions do; pipes, armored text and mail are read whole.
const Case kFileCases[] = {
    {.name = "seal_file_to_file",
     .command = kSeal + "--passphrase-file pass.txt -o m.crv msg.bin && " +
                kOpen + "m.crv | cmp - msg.bin && echo same",
     .exit_code = 0,
     .out = exact("same\n"),
     .files = {{"m.crv", any(), 0644}}},
    {.name = "open_file_to_file",
     .command = kOpen + "-o out.txt sealed.crv",
     .exit_code = 0,
     .files = {{"out.txt", exact(kMessage), 0600}}},
    {.name = "open_file_to_an_existing_file",
     .command = "printf old > out.txt && chmod 644 out.txt && " + kOpen +
                "-o out.txt sealed.crv",
     .exit_code = 0,
     .files = {{"out.txt", exact(kMessage)}}},
    {.name = "open_file_to_file_keeps_the_output_on_a_wrong_passphrase",
     .command = "printf keep > out.txt && "
                "$C open --passphrase-file wrong.txt -o out.txt sealed.crv",
     .exit_code = 3,
     .err = exact("corvane: cannot open: wrong passphrase, or the envelope "
                  "was altered\n"),
     .files = {{"out.txt", exact("keep")}}},
    {.name = "open_file_to_file_past_the_file_size_limit",
     .command = "head -c 100000 /dev/zero > big && " + kSeal +
                "--no-passphrase -o big.crv big 2>/dev/null && "
                "(ulimit -f 10; exec $C open -o out.txt big.crv)",
     .exit_code = 2,
     .err = exact("corvane: cannot open: 'out.txt' could not be written: File "
                  "too large\n"),
     .files = {{"out.txt", absent()}}},
    // The largest message is accepted, binary or armored: the read that
    // fails after its first MiB shows that no size check refused it.
    {.name = "seal_file_of_the_largest_size_to_a_file",
     .command = "truncate -s 2147483647 big && LD_PRELOAD=$SHIM "
                "SHIM_READ_FAIL_AFTER=1048576 " +
                kSeal + "--no-passphrase -o x.crv big",
     .exit_code = 2,
     .err = exact("corvane: cannot seal: 'big' could not be read: "
                  "Input/output error\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "seal_file_of_the_largest_size_armored",
     .command = "truncate -s 2147483647 big && LD_PRELOAD=$SHIM "
                "SHIM_READ_FAIL_AFTER=1048576 " +
                kSeal + "--no-passphrase -a -o x.asc big",
     .exit_code = 2,
     .err = exact("corvane: cannot seal: 'big' could not be read: "
                  "Input/output error\n"),
     .files = {{"x.asc", absent()}}},
    // Past the file-size limit, also where files without a name cannot be
    // made: the named temporary file goes, and the output was never there.
    {.name = "seal_past_the_file_size_limit_without_unnamed_files",
     .command = "head -c 100000 /dev/zero > big && (ulimit -f 10; "
                "LD_PRELOAD=$SHIM SHIM_NO_TMPFILE=1 exec " +
                kSeal + "--no-passphrase -o x.crv big)",
     .exit_code = 2,
     .err = exact("corvane: cannot seal: 'x.crv' could not be written: File "
                  "too large\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "open_past_the_file_size_limit_without_unnamed_files",
     .command = "head -c 100000 /dev/zero > big && " + kSeal +
                "--no-passphrase -o big.crv big 2>/dev/null && "
                "(ulimit -f 10; LD_PRELOAD=$SHIM SHIM_NO_TMPFILE=1 exec $C "
                "open -o out.txt big.crv)",
     .exit_code = 2,
     .err = exact("corvane: cannot open: 'out.txt' could not be written: File "
                  "too large\n"),
     .files = {{"out.txt", absent()}}},
    {.name = "seal_file_larger_than_any_message",
     .command = "truncate -s 2147483648 big && " + kSeal +
                "--no-passphrase -o x.crv big",
     .exit_code = 1,
     .err = exact("corvane: cannot seal: the message is larger than "
                  "2147483647 bytes (2 GiB), the most an envelope holds\n"),
     .files = {{"x.crv", absent()}}},
    {.name = "open_file_to_file_in_a_missing_directory",
     .command = kOpen + "-o nodir/out.txt sealed.crv",
     .exit_code = 2,
     .err = exact("corvane: cannot open: 'nodir/out.txt' could not be "
                  "created: No such file or directory\n"),
     .files = {}},
    {.name = "open_file_to_file_asks_once",
     .command = "$C open -o out.txt sealed.crv",
     .exit_code = 0,
     .out = exact("Passphrase: \n"),
     .files = {{"out.txt", exact(kMessage), 0600}},
     .terminal = true,
     .dialogue = {{"Passphrase: ", std::string(kPassphrase) + "\n"}}},
    {.name = "open_pipe_to_file",
     .command = "cat sealed.crv | " + kOpen + "-o out.txt",
     .exit_code = 0,
     .files = {{"out.txt", exact(kMessage), 0600}}},
    {.name = "open_file_to_standard_output",
     .command = kOpen + "sealed.crv",
     .exit_code = 0,
     .out = exact(kMessage),
     .files = {}},
    {.name = "open_armored_file_to_file",
     .command = kOpen + "-o out.txt mail.txt",
     .exit_code = 0,
     .files = {{"out.txt", exact(kMessage), 0600}}},
    {.name = "open_truncated_file_to_file",
     .command = kOpen + "-o out.txt truncated.crv",
     .exit_code = 7,
     .err = exact("corvane: cannot open: the envelope is truncated: its header "
                  "announces 32 message bytes, 31 are present\n"),
     .files = {{"out.txt", absent()}}},
    // Bytes after the envelope are judged where the in-memory path reads.
    {.name = "open_file_with_bytes_after_the_envelope",
     .command = "cat sealed.crv msg.txt > two.crv && " + kOpen +
                "-o out.txt two.crv 2>/dev/null; echo done",
     .exit_code = 0,
     .out = exact("done\n"),
     .files = {}},
    {.name = "open_file_to_a_device",
     .command = kOpen + "-o /dev/null sealed.crv",
     .exit_code = 0,
     .files = {}},
    {.name = "open_file_to_a_link",
     .command = "ln -s real.txt out.txt && " + kOpen +
                "-o out.txt sealed.crv && test ! -e real.txt && echo kept",
     .exit_code = 0,
     .out = exact("kept\n"),
     .files = {{"out.txt", exact(kMessage), 0600}}},
    {.name = "seal_armored_file_to_file",
     .command = kSeal + "-a --passphrase-file pass.txt -o x.asc msg.txt",
     .exit_code = 0,
     .files = {{"x.asc", any(), 0644}}},
    {.name = "seal_empty_file_to_file",
     .command = ": > empty && " + kSeal +
                "--no-passphrase -o e.crv empty 2>/dev/null && $C open e.crv",
     .exit_code = 0,
     .err = exact(kNoPassphraseNote),
     .files = {{"e.crv", any(), 0644}}},
};

INSTANTIATE_TEST_SUITE_P(Files, CliTest, testing::ValuesIn(kFileCases),
                         case_name);

// A special file that another user put in a directory others than us can
// write would hand them the output: it is refused, sticky directory or not,
// fifo or device, by its own name or a hard link's; our own, or root's, or
// one in a directory only root can write, is written through. A link to one
// is replaced. The fifo opened is the one judged, even when another is
// renamed over its name in between. Only root can make another user's file.
// The test holds each fifo's read end (opened without waiting) from before
// the tool starts, so no row can wait on a reader.
TEST(PlantedSpecialFile, RefusedWhereOthersCanWrite) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "making another user's files needs root";
  }
  char tmpl[] = "/tmp/corvane-planted-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string seal = "timeout 10 " + std::string(CORVANE_TOOL) +
                           " seal --from a --to b --no-passphrase -a -o ";
  const std::string other_fifo =
      "mkfifo -m 666 d/f && chown 65534:65534 d/f && ";
  struct Row {
    const char *name;
    std::string setup;  // makes d/ and the fifos read
    std::string tool;   // the tool's output name, in d/
    int exit_code;
    const char *got_envelope;  // the fifo that gets it; "" for none
    std::string env = "";      // the tool's environment, "NAME=VALUE "
  };
  const Row kRows[] = {
      {"sticky, shared by all", "mkdir -m 1777 d && " + other_fifo + ":", "d/f",
       2, ""},
      {"not sticky, shared by all", "mkdir -m 0777 d && " + other_fifo + ":",
       "d/f", 2, ""},
      {"group-writable", "mkdir -m 0775 d && " + other_fifo + ":", "d/f", 2,
       ""},
      {"directory of the fifo's owner",
       "mkdir -m 0755 d && " + other_fifo + "chown 65534 d", "d/f", 2, ""},
      {"hard link", "mkdir -m 1777 d && " + other_fifo + "ln d/f d/h", "d/h", 2,
       ""},
      {"device", "mkdir -m 1777 d && mknod -m 666 d/n c 1 3 && chown 65534 d/n",
       "d/n", 2, ""},
      {"only root writes the directory",
       "mkdir -m 1755 d && " + other_fifo + ":", "d/f", 0, "d/f"},
      {"our own fifo", "mkdir -m 1777 d && mkfifo -m 600 d/f", "d/f", 0, "d/f"},
      {"link replaced", "mkdir -m 1777 d && " + other_fifo + "ln -s f d/l",
       "d/l", 0, ""},
      {"renamed over in between",
       "mkdir -m 1777 d && mkfifo -m 600 d/f && mkfifo -m 666 d/p && "
       "chown 65534 d/p",
       "d/f", 0, "d/f",
       "LD_PRELOAD=" CORVANE_FAULT_SHIM " SHIM_PLANT=d/p:d/f "},
  };
  for (const Row &row : kRows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(dir + "/d");
    ASSERT_EQ(std::system(("cd " + dir + " && " + row.setup).c_str()), 0);
    // Each fifo's read end, by the name it has now.
    std::vector<std::pair<std::string, int>> readers;
    for (const char *name : {"d/f", "d/p"}) {
      const std::string path = dir + "/" + name;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        readers.emplace_back(name, open(path.c_str(), O_RDONLY | O_NONBLOCK));
        ASSERT_GE(readers.back().second, 0);
      }
    }
    const int status = std::system(("cd " + dir + " && printf secret | " +
                                    row.env + seal + row.tool + " 2>/dev/null")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.exit_code);
    for (const auto &[name, fd] : readers) {
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      const std::string text(buf, n > 0 ? size_t(n) : 0);
      EXPECT_EQ(
          text.find("-----BEGIN CORVANE ENVELOPE-----") != std::string::npos,
          name == row.got_envelope)
          << name;
      close(fd);
    }
    struct stat st;
    EXPECT_TRUE(lstat((dir + "/d/l").c_str(), &st) != 0 || S_ISREG(st.st_mode))
        << "a link was not replaced";
    EXPECT_TRUE(row.env.empty() || lstat((dir + "/d/p").c_str(), &st) != 0)
        << "the plant never happened";
  }
  std::filesystem::remove_all(dir);
}

// The user the tool runs as in the test below: when we are root, another
// one (if it may run the tool), so that the owner of the tool's /proc
// entries tells whether it is dumpable.
uid_t tool_user() {
  if (geteuid() != 0) {
    return geteuid();
  }
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(setgid(65534) == 0 && setuid(65534) == 0 &&
                  access(CORVANE_TOOL, X_OK) == 0
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 65534 : 0;
}

// Ctrl-\ (SIGQUIT) kills with a core file by default, which would hold the
// passphrase and the message: the tool allows none and is not dumpable.
TEST(ProcessSetup, NoCoreFileAndNotDumpable) {
  char tmpl[] = "/tmp/corvane-core-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  const std::string fifo = (dir / "in").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(chmod(tmpl, 0777), 0);
  const uid_t uid = tool_user();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit limit;
    getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = limit.rlim_max;  // as large as we may: a core would come
    setrlimit(RLIMIT_CORE, &limit);
    if ((uid != geteuid() && (setgid(uid) != 0 || setuid(uid) != 0)) ||
        chdir(tmpl) != 0) {
      _exit(126);
    }
    execl(CORVANE_TOOL, "corvane", "open", "in", static_cast<char *>(nullptr));
    _exit(127);
  }
  // Once the tool has opened the fifo it is past its start and waits for
  // the envelope.
  int writer = -1;
  for (int tries = 0; writer < 0 && tries < 3000; ++tries) {
    writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) {
      ASSERT_EQ(errno, ENXIO);
      ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the tool ended";
      usleep(10000);
    }
  }
  ASSERT_GE(writer, 0);
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream limits(proc + "/limits");
  std::stringstream text;
  text << limits.rdbuf();
  struct stat st;
  ASSERT_EQ(stat((proc + "/status").c_str(), &st), 0);
  kill(pid, SIGQUIT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(writer);

  EXPECT_TRUE(std::regex_search(
      text.str(), std::regex("\nMax core file size +0 +0 +bytes")))
      << text.str();
  // A process that is not dumpable has its /proc entries owned by root.
  if (uid != 0) {
    EXPECT_EQ(st.st_uid, 0u) << "the tool is dumpable";
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGQUIT);
  EXPECT_FALSE(WCOREDUMP(status)) << "a core file was written";
  EXPECT_FALSE(std::filesystem::exists(dir / "core"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane::tool_test
