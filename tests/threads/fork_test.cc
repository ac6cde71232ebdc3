// SPDX-License-Identifier: Apache-2.0
// Random bytes across fork: over many forks, each falling somewhere in the
// middle of the parent's batch, the parent and every child draw bytes and
// seal envelopes that nobody else ever drew, under either fork guard, with
// the kernel accepting or refusing the wipe-on-fork advice, and for
// children made by fork, by _Fork and by a raw clone (the last two run no
// fork handlers).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/envelope_record.h"
#include "core/thread_state.h"
#include "support/envelope_fixture.h"

#ifndef MADV_WIPEONFORK
#define MADV_WIPEONFORK 18
#endif

namespace {
// Set: madvise refuses MADV_WIPEONFORK with EINVAL, as an old kernel or a
// seccomp filter does.
std::atomic<bool> g_refuse_wipe_on_fork{false};
}  // namespace

// Takes the place of the C library's madvise for the whole test program.
extern "C" int madvise(void *addr, size_t len, int advice) noexcept {
  if (advice == MADV_WIPEONFORK && g_refuse_wipe_on_fork.load()) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(syscall(SYS_madvise, addr, len, advice));
}

namespace corvane {
namespace {

constexpr int kForks = 48;
constexpr int kChildDraws = 3;
constexpr size_t kDrawLen = 44;

// The seed-bearing block prefix and the nonce of one envelope.
constexpr size_t kSealedLen = 32 + kNonceSize;
// What a child sends its parent: what it sealed, then its draws. The
// parent seals and draws in the same order, so that a batch shared with the
// child would show as an equal envelope or an equal draw.
constexpr size_t kReportLen = kSealedLen + kChildDraws * kDrawLen;

std::string draw() {
  std::string d(kDrawLen, '\0');
  EXPECT_TRUE(draw_random(reinterpret_cast<uint8_t *>(d.data()), d.size()));
  return d;
}

// The block prefix and nonce of an envelope sealed now; empty on failure.
std::string sealed() {
  uint8_t *env = nullptr;
  uint64_t env_len = 0;
  const uint8_t m = 'm';
  if (corvane_seal_envelope("s", "r", "t", &m, 1, nullptr, 0, 0, &env,
                            &env_len) != CORVANE_OK) {
    return {};
  }
  std::string out(reinterpret_cast<char *>(env + kBlockOffset), 32);
  out.append(reinterpret_cast<char *>(env + kNonceOffset), kNonceSize);
  std::free(env);
  return out;
}

// Runs in the child: everything it reports, or nothing on a failure.
std::string child_report() {
  std::string report = sealed();
  if (report.size() != kSealedLen) {
    return {};
  }
  for (int i = 0; i < kChildDraws; ++i) {
    report += draw();
  }
  return report;
}

enum class Fork { kFork, kRawFork, kRawClone };

pid_t make_child(Fork how) {
  switch (how) {
    case Fork::kFork:
      return fork();
    case Fork::kRawFork:
      return _Fork();
    case Fork::kRawClone:
      // No new stack: the child runs on a copy of this one, as after fork.
      return static_cast<pid_t>(
          syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
  }
  return -1;
}

struct Case {
  const char *name;
  ForkGuard limit;     // the guard asked for
  bool refuse_advice;  // madvise(MADV_WIPEONFORK) fails
  ForkGuard expected;  // the guard the batch must end up with
  Fork how;
};

const Case kCases[] = {
    {"wipe_on_fork", ForkGuard::kWipeOnFork, false, ForkGuard::kWipeOnFork,
     Fork::kFork},
    {"wipe_on_fork_raw_fork", ForkGuard::kWipeOnFork, false,
     ForkGuard::kWipeOnFork, Fork::kRawFork},
    {"wipe_on_fork_raw_clone", ForkGuard::kWipeOnFork, false,
     ForkGuard::kWipeOnFork, Fork::kRawClone},
    {"advice_refused", ForkGuard::kWipeOnFork, true, ForkGuard::kGeneration,
     Fork::kFork},
    {"advice_refused_raw_fork", ForkGuard::kWipeOnFork, true,
     ForkGuard::kGeneration, Fork::kRawFork},
    {"advice_refused_raw_clone", ForkGuard::kWipeOnFork, true,
     ForkGuard::kGeneration, Fork::kRawClone},
    {"generation", ForkGuard::kGeneration, false, ForkGuard::kGeneration,
     Fork::kFork},
    {"generation_raw_fork", ForkGuard::kGeneration, false,
     ForkGuard::kGeneration, Fork::kRawFork},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class ForkedDraws : public testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    g_refuse_wipe_on_fork = false;
    limit_fork_guard(ForkGuard::kWipeOnFork);
  }
};

TEST_P(ForkedDraws, NeverRepeatAcrossParentAndChildren) {
  const Case &c = GetParam();
  g_refuse_wipe_on_fork = c.refuse_advice;
  limit_fork_guard(c.limit);
  ASSERT_EQ(thread_fork_guard(), c.expected);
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
    const pid_t pid = make_child(c.how);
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
    note(report.substr(0, 32));
    note(report.substr(32, kNonceSize));
    for (int i = 0; i < kChildDraws; ++i) {
      note(report.substr(kSealedLen + i * kDrawLen, kDrawLen));
    }
    // The parent goes on with the rest of its batch.
    const std::string s = sealed();
    ASSERT_EQ(s.size(), kSealedLen);
    note(s.substr(0, 32));
    note(s.substr(32));
    note(draw());
  }
  EXPECT_EQ(repeats, 0) << "bytes drawn twice over " << kForks << " forks";
}

// The VmFlags of the mapping that holds `p`, from /proc/self/smaps.
std::string vm_flags_of(const void *p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t start = 0;
    uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.substr(8) + " ";
    }
  }
  return {};
}

// The batch page stays out of core dumps ("dd") under either guard, and is
// wiped in a child ("wf") where that is the guard.
TEST(BatchPage, AdvisedOutOfCoreDumps) {
  const struct {
    ForkGuard guard;
    bool wiped_in_child;
  } kAdvice[] = {{ForkGuard::kWipeOnFork, true},
                 {ForkGuard::kGeneration, false}};
  for (const auto &c : kAdvice) {
    limit_fork_guard(c.guard);
    ASSERT_EQ(thread_fork_guard(), c.guard);
    const std::string flags = vm_flags_of(thread_batch_page());
    EXPECT_NE(flags.find(" dd "), std::string::npos) << flags;
    EXPECT_EQ(flags.find(" wf ") != std::string::npos, c.wiped_in_child)
        << flags;
  }
  limit_fork_guard(ForkGuard::kWipeOnFork);
}

INSTANTIATE_TEST_SUITE_P(Guards, ForkedDraws, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace corvane
