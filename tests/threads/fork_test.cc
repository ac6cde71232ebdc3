// SPDX-License-Identifier: Apache-2.0
// Random bytes across fork: over many forks, each falling somewhere in the
// middle of the parent's batch, the parent and every child draw bytes that
// nobody else ever drew, under either fork guard.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/envelope_record.h"
#include "core/thread_state.h"
#include "support/envelope_fixture.h"

namespace corvane {
namespace {

constexpr int kForks = 48;
constexpr int kChildDraws = 3;
constexpr size_t kDrawLen = 44;

// What a child sends its parent: its draws, then the seed-bearing block
// prefix and the nonce of one envelope it sealed.
constexpr size_t kReportLen = kChildDraws * kDrawLen + 32 + kNonceSize;

std::string draw() {
  std::string d(kDrawLen, '\0');
  EXPECT_TRUE(draw_random(reinterpret_cast<uint8_t *>(d.data()), d.size()));
  return d;
}

// Runs in the child: everything it reports, or nothing on a failure.
std::string child_report() {
  std::string report;
  for (int i = 0; i < kChildDraws; ++i) {
    report += draw();
  }
  uint8_t *env = nullptr;
  uint64_t env_len = 0;
  const uint8_t m = 'm';
  if (corvane_seal_envelope("s", "r", "t", &m, 1, nullptr, 0, 0, &env,
                            &env_len) != CORVANE_OK) {
    return {};
  }
  report.append(reinterpret_cast<char *>(env + kBlockOffset), 32);
  report.append(reinterpret_cast<char *>(env + kNonceOffset), kNonceSize);
  std::free(env);
  return report;
}

enum class Fork { kFork, kRawFork };

struct Case {
  const char *name;
  ForkGuard guard;
  Fork how;
};

// _Fork runs no fork handlers: only the kernel's wipe protects the batch.
const Case kCases[] = {
    {"wipe_on_fork", ForkGuard::kWipeOnFork, Fork::kFork},
    {"wipe_on_fork_without_handlers", ForkGuard::kWipeOnFork, Fork::kRawFork},
    {"generation", ForkGuard::kGeneration, Fork::kFork},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class ForkedDraws : public testing::TestWithParam<Case> {
 protected:
  void TearDown() override { limit_fork_guard(ForkGuard::kWipeOnFork); }
};

TEST_P(ForkedDraws, NeverRepeatAcrossParentAndChildren) {
  const Case &c = GetParam();
  limit_fork_guard(c.guard);
  if (thread_fork_guard() != c.guard) {
    GTEST_SKIP() << "this kernel refuses MADV_WIPEONFORK";
  }
  std::set<std::string> seen;
  long repeats = 0;
  auto note = [&](const std::string &bytes) {
    repeats += seen.insert(bytes).second ? 0 : 1;
  };
  for (int f = 0; f < kForks; ++f) {
    // A different number of draws before each fork moves it around the
    // batch (91 draws long), the first one included.
    for (int i = 0; i < f % 7; ++i) {
      note(draw());
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = c.how == Fork::kFork ? fork() : _Fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      const std::string report = child_report();
      const bool sent = report.size() == kReportLen &&
                        write(fds[1], report.data(), report.size()) ==
                            static_cast<ssize_t>(report.size());
      _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    std::string report(kReportLen, '\0');
    size_t got = 0;
    while (got < kReportLen) {
      const ssize_t n = read(fds[0], report.data() + got, kReportLen - got);
      if (n <= 0) {
        break;
      }
      got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0)
        << "fork " << f;
    ASSERT_EQ(got, kReportLen) << "fork " << f;
    for (int i = 0; i < kChildDraws; ++i) {
      note(report.substr(i * kDrawLen, kDrawLen));
    }
    note(report.substr(kChildDraws * kDrawLen, 32));
    note(report.substr(kChildDraws * kDrawLen + 32, kNonceSize));
    // The parent goes on with the rest of its batch.
    note(draw());
  }
  EXPECT_EQ(repeats, 0) << "bytes drawn twice over " << kForks << " forks";
}

INSTANTIATE_TEST_SUITE_P(Guards, ForkedDraws, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace corvane
