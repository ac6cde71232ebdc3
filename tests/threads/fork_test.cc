// SPDX-License-Identifier: Apache-2.0
// Random bytes across fork: over many forks, each falling somewhere in the
// middle of the parent's batch, the parent and every child draw bytes and
// seal envelopes that nobody else ever drew, with the kernel accepting,
// refusing or ignoring the wipe-on-fork advice, and for children made by
// fork, by _Fork, by a raw clone (the last two run no fork handlers) and by
// a raw clone into a new pid namespace from the first process of another
// (parent and child both process 1, each of its own namespace).
#include <gtest/gtest.h>
#include <sched.h>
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
// What madvise does with MADV_WIPEONFORK: applies it, refuses it with
// EINVAL (as an old kernel or a seccomp filter does), or says it applied it
// without doing so (so that the fork handler alone guards the batch).
enum class Advice { kApplied, kRefused, kIgnored };
std::atomic<Advice> g_advice{Advice::kApplied};
}  // namespace

// Takes the place of the C library's madvise for the whole test program.
extern "C" int madvise(void *addr, size_t len, int advice) noexcept {
  if (advice == MADV_WIPEONFORK && g_advice.load() != Advice::kApplied) {
    errno = EINVAL;
    return g_advice.load() == Advice::kRefused ? -1 : 0;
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

// A fresh draw; empty on failure.
std::string draw() {
  std::string d(kDrawLen, '\0');
  if (!draw_random(reinterpret_cast<uint8_t *>(d.data()), d.size())) {
    return {};
  }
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

enum class Fork { kFork, kRawFork, kRawClone, kNewPidNamespace };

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
    case Fork::kNewPidNamespace:
      return static_cast<pid_t>(syscall(SYS_clone, CLONE_NEWPID | SIGCHLD,
                                        nullptr, nullptr, nullptr, nullptr));
  }
  return -1;
}

// Reads `len` bytes from `fd`, fewer at its end.
std::string read_up_to(int fd, size_t len) {
  std::string got(len, '\0');
  size_t at = 0;
  while (at < len) {
    const ssize_t n = read(fd, got.data() + at, len - at);
    if (n <= 0) {
      break;
    }
    at += static_cast<size_t>(n);
  }
  got.resize(at);
  return got;
}

// Forks kForks children the way `how` says, each in the middle of the
// batch, and counts every seed, nonce or draw seen twice. Empty, or what
// went wrong.
std::string fork_and_count_repeats(Fork how, long *repeats) {
  std::set<std::string> seen;
  bool drew = true;
  auto note = [&](const std::string &bytes) {
    drew = drew && !bytes.empty();
    *repeats += seen.insert(bytes).second ? 0 : 1;
  };
  for (int f = 0; f < kForks; ++f) {
    const std::string at = " at fork " + std::to_string(f);
    // A different number of draws before each fork moves it around the
    // batch (91 draws long), the first one included.
    for (int i = 0; i < f % 7; ++i) {
      note(draw());
    }
    int fds[2];
    if (pipe(fds) != 0) {
      return "pipe" + at;
    }
    const pid_t pid = make_child(how);
    if (pid < 0) {
      return "no child" + at;
    }
    if (pid == 0) {
      close(fds[0]);
      const std::string report = child_report();
      const bool sent = report.size() == kReportLen &&
                        write(fds[1], report.data(), report.size()) ==
                            static_cast<ssize_t>(report.size());
      _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    const std::string report = read_up_to(fds[0], kReportLen);
    close(fds[0]);
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus) ||
        WEXITSTATUS(wstatus) != 0 || report.size() != kReportLen) {
      return "the child failed" + at;
    }
    note(report.substr(0, 32));
    note(report.substr(32, kNonceSize));
    for (int i = 0; i < kChildDraws; ++i) {
      note(report.substr(kSealedLen + i * kDrawLen, kDrawLen));
    }
    // The parent goes on with the rest of its batch.
    const std::string s = sealed();
    if (s.size() != kSealedLen) {
      return "sealing failed" + at;
    }
    note(s.substr(0, 32));
    note(s.substr(32));
    note(draw());
  }
  return drew ? std::string() : "a draw failed";
}

struct Case {
  const char *name;
  Advice advice;       // what madvise does with MADV_WIPEONFORK
  ForkGuard expected;  // the guard the batch must end up with
  Fork how;
};

const Case kCases[] = {
    {"wipe_on_fork", Advice::kApplied, ForkGuard::kWipeOnFork, Fork::kFork},
    {"wipe_on_fork_raw_fork", Advice::kApplied, ForkGuard::kWipeOnFork,
     Fork::kRawFork},
    {"wipe_on_fork_raw_clone", Advice::kApplied, ForkGuard::kWipeOnFork,
     Fork::kRawClone},
    {"wipe_on_fork_pid_namespace", Advice::kApplied, ForkGuard::kWipeOnFork,
     Fork::kNewPidNamespace},
    {"advice_refused", Advice::kRefused, ForkGuard::kNone, Fork::kFork},
    {"advice_refused_raw_fork", Advice::kRefused, ForkGuard::kNone,
     Fork::kRawFork},
    {"advice_refused_raw_clone", Advice::kRefused, ForkGuard::kNone,
     Fork::kRawClone},
    {"advice_refused_pid_namespace", Advice::kRefused, ForkGuard::kNone,
     Fork::kNewPidNamespace},
    // The page is not wiped: the fork handler alone outdates the child's
    // batch, whatever its process id.
    {"advice_ignored_handler_alone", Advice::kIgnored, ForkGuard::kWipeOnFork,
     Fork::kFork},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class ForkedDraws : public testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    g_advice = Advice::kApplied;
    limit_fork_guard(ForkGuard::kWipeOnFork);
  }
};

TEST_P(ForkedDraws, NeverRepeatAcrossParentAndChildren) {
  const Case &c = GetParam();
  g_advice = c.advice;
  limit_fork_guard(ForkGuard::kWipeOnFork);
  ASSERT_EQ(thread_fork_guard(), c.expected);
  long repeats = 0;
  if (c.how != Fork::kNewPidNamespace) {
    EXPECT_EQ(fork_and_count_repeats(c.how, &repeats), "");
    EXPECT_EQ(repeats, 0) << "bytes drawn twice over " << kForks << " forks";
    return;
  }
  // The forks are made by the first process of a pid namespace of its own,
  // which reports what it found.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t first = make_child(Fork::kNewPidNamespace);
  if (first < 0) {
    close(fds[0]);
    close(fds[1]);
    GTEST_SKIP() << "no new pid namespace here: " << std::strerror(errno);
  }
  if (first == 0) {
    close(fds[0]);
    std::string failure = getpid() == 1 ? "" : "not process 1";
    if (failure.empty()) {
      failure = fork_and_count_repeats(c.how, &repeats);
    }
    const std::string report = std::to_string(repeats) + " " + failure;
    _exit(write(fds[1], report.data(), report.size()) ==
                  static_cast<ssize_t>(report.size())
              ? 0
              : 1);
  }
  close(fds[1]);
  const std::string report = read_up_to(fds[0], 4096);
  close(fds[0]);
  int wstatus = 0;
  ASSERT_EQ(waitpid(first, &wstatus, 0), first);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_EQ(report, "0 ") << "repeats, then what failed";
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

// The batch page stays out of core dumps ("dd") and is wiped in a child
// ("wf").
TEST(BatchPage, AdvisedOutOfCoreDumpsAndWipedOnFork) {
  limit_fork_guard(ForkGuard::kWipeOnFork);
  ASSERT_EQ(thread_fork_guard(), ForkGuard::kWipeOnFork);
  const std::string flags = vm_flags_of(thread_batch_page());
  EXPECT_NE(flags.find(" dd "), std::string::npos) << flags;
  EXPECT_NE(flags.find(" wf "), std::string::npos) << flags;
}

INSTANTIATE_TEST_SUITE_P(Guards, ForkedDraws, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace corvane
