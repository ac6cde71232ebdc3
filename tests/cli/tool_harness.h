// SPDX-License-Identifier: Apache-2.0
// The harness that drives the corvane tool as a user does: each Case is a
// shell command line (the tool is $C) run in a fresh directory of sample
// files, checked for its exact exit code, output and the files it leaves
// behind. Cases marked `terminal` run on a pseudo-terminal, optionally
// answering prompts.
//
// A case file holds a `kCases[]` table and instantiates the one test with
// its own prefix:
//   INSTANTIATE_TEST_SUITE_P(Theme, CliTest, testing::ValuesIn(kCases),
//                            case_name);
#ifndef CORVANE_TESTS_CLI_TOOL_HARNESS_H_
#define CORVANE_TESTS_CLI_TOOL_HARNESS_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::tool_test {

// The sample files every case finds in its directory:
//   msg.txt        kMessage          msg.bin       bytes 0 to 255, three times
//   pass.txt       kPassphrase, LF   pass-crlf.txt kPassphrase, CR LF, a line
//   wrong.txt      another line      empty-pass.txt an empty line
//   sealed.crv     msg.txt sealed from alice@example.org to bob@example.org,
//                  subject "quarterly report", expiring in 24 hours, user
//                  flag, passphrase from pass.txt
//   sealed.asc     sealed.crv armored; mail.txt: it inside a short mail
//   nopass.crv     msg.txt sealed without a passphrase
//   expired.crv    sealed.crv expired at 1970-01-01T00:16:40Z
//   altered.crv    sealed.crv with its last bit flipped
//   truncated.crv  sealed.crv less its last byte
inline constexpr char kMessage[] = "Meet at the north gate at nine.\n";
// Printed by 'corvane passphrase': sealing takes it without a warning.
inline constexpr char kPassphrase[] =
    "tetun-havod-rirun-pituh-nemem-fuzat-mizas-lupoh";
// What open says on standard error of an envelope sealed without one.
inline constexpr char kNoPassphraseNote[] =
    "corvane: note: the envelope was sealed without a passphrase; anyone "
    "holding it could open it\n";
// The start of a seal command line, sender and recipient given.
inline const std::string kSeal =
    "$C seal --from a@example.org --to b@example.org ";

// What a stream or a file must hold.
struct Expect {
  enum Kind { kAny, kExact, kSameAs, kMatches, kAbsent } kind = kAny;
  std::string text;  // the bytes, a file name, or a regular expression
};
inline Expect exact(std::string text) {
  return {Expect::kExact, std::move(text)};
}
inline Expect same_as(std::string file) {
  return {Expect::kSameAs, std::move(file)};
}
inline Expect matches(std::string re) {
  return {Expect::kMatches, std::move(re)};
}
inline Expect absent() { return {Expect::kAbsent, ""}; }
inline Expect any() { return {}; }

struct FileCheck {
  std::string path;
  Expect content;
  int mode = -1;  // permission bits, when they matter
};

// One prompt on the terminal and the line typed in answer.
struct Step {
  std::string prompt;
  std::string reply;
};

struct Case {
  const char *name;
  std::string command;
  int exit_code;
  Expect out = exact("");
  Expect err = exact("");  // ignored on a terminal, where it joins `out`
  std::vector<FileCheck> files = {};
  bool terminal = false;
  std::vector<Step> dialogue = {};
};

// Test names and failure messages show the case by its name.
void PrintTo(const Case &c, std::ostream *os);
std::string case_name(const testing::TestParamInfo<Case> &info);

// Runs one case in a fresh sample directory, removed afterwards.
class CliTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path dir_;
};

}  // namespace corvane::tool_test

#endif  // CORVANE_TESTS_CLI_TOOL_HARNESS_H_
