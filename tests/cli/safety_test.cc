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
    {.name = "link_to_a_fifo_is_written_through",
     .command = "mkfifo f && ln -s f out.txt && { timeout 10 cat f > got & } "
                "&& " +
                kOpenStdin + " && wait && test -L out.txt && echo link",
     .exit_code = 0,
     .out = exact("link\n"),
     .files = {{"got", exact(kMessage)}}},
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

// A fifo that another user planted in a directory shared by all, as the
// output's name or behind a link there, would hand them the output: it is
// refused, and nothing reaches its reader. Only root can make another
// user's fifo.
TEST(PlantedFifo, OfAnotherUserInAStickyDirectoryIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "making another user's fifo needs root";
  }
  char tmpl[] = "/tmp/corvane-fifo-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  for (const char *name : {"shared/report.txt", "shared/link.txt"}) {
    const std::string command =
        "cd " + dir + " && rm -rf shared got && mkdir -m 1777 shared && " +
        "mkfifo -m 666 shared/fifo && chown 65534:65534 shared/fifo && " +
        "ln -s fifo shared/link.txt && ln shared/fifo shared/report.txt && " +
        "{ timeout 10 cat shared/fifo > got & } && printf secret | " +
        CORVANE_TOOL + " seal --from a --to b --no-passphrase -a -o " + name +
        " 2>/dev/null; code=$?; timeout 5 sh -c 'printf x > shared/fifo'; "
        "wait; exit $code";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << name;
    EXPECT_EQ(WEXITSTATUS(status), 2) << name;
    std::ifstream got(dir + "/got");
    const std::string text((std::istreambuf_iterator<char>(got)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "x") << name << ": the fifo's reader got the output";
  }
  std::filesystem::remove_all(dir);
}

// The kernel's rule, and the tool's: a fifo of another user is written in a
// directory writable by all that is not sticky (its owner could have made
// any file there), but one planted in a sticky one between the tool's look
// at the name and its open is refused all the same.
TEST(PlantedFifo, RulesAtTheEdges) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "making another user's fifo needs root";
  }
  char tmpl[] = "/tmp/corvane-fifo-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string seal = std::string(CORVANE_TOOL) +
                           " seal --from a --to b --no-passphrase -a -o ";
  // The fifo is in place, and its reader waiting, before the tool starts:
  // the reader opens the fifo by a name of its own, so it is the same fifo
  // wherever it is renamed to. Once the tool is done, an open for reading and
  // writing, which never waits, lets a reader the tool did not open for go
  // at once; and a plant
  // that never happened fails the row, so it cannot pass by a refusal of
  // something else.
  struct Row {
    const char *name;
    std::string setup;  // makes the fifo `reader` reads
    const char *reader;
    std::string tool;  // writes open/fifo
    int exit_code;
    bool reader_gets_the_envelope;
  };
  const Row kRows[] = {
      {"not sticky",
       "mkdir -m 0777 open && mkfifo -m 666 open/fifo && "
       "chown 65534:65534 open/fifo",
       "open/fifo", "printf secret | " + seal + "open/fifo", 0, true},
      {"planted between look and open",
       "mkdir -m 1777 open && mkfifo -m 666 planted && "
       "chown 65534:65534 planted",
       "planted",
       "printf secret | LD_PRELOAD=" CORVANE_FAULT_SHIM
       " SHIM_PLANT=$PWD/planted:open/fifo " +
           seal + "open/fifo",
       2, false},
  };
  for (const Row &row : kRows) {
    const std::string command =
        "cd " + dir + " && rm -rf open got planted && " + row.setup +
        " && { timeout 10 cat " + row.reader + " > got & } && " + row.tool +
        " 2>/dev/null; code=$?; "
        ": 1<>open/fifo; wait; "
        "[ -e planted ] && exit 99; exit $code";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << row.name;
    EXPECT_EQ(WEXITSTATUS(status), row.exit_code) << row.name;
    std::ifstream got(dir + "/got");
    const std::string text((std::istreambuf_iterator<char>(got)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(
        text.find("-----BEGIN CORVANE ENVELOPE-----") != std::string::npos,
        row.reader_gets_the_envelope)
        << row.name;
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
