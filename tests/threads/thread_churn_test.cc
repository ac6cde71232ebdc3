// SPDX-License-Identifier: Apache-2.0
// Thousands of short threads, each making one round trip and one key pair:
// every thread's batch and contexts go away with it, so the process's
// mappings do not grow (and valgrind finds nothing lost).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/envelope_fixture.h"
#include "support/library_calls.h"
#include "support/under_valgrind.h"

namespace corvane {
namespace {

constexpr int kThreads = CORVANE_CHURN_THREADS;
constexpr int kAtOnce = 8;

void one_thread_of_work(bool &ok) {
  ok = test::round_trip_and_keygen(corvane::test::linked_api(), 91);
}

void run_wave(int n) {
  std::vector<std::thread> threads;
  std::vector<char> ok(static_cast<size_t>(n), 0);
  threads.reserve(n);
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&ok, i] {
      bool done = false;
      one_thread_of_work(done);
      ok[static_cast<size_t>(i)] = done;
    });
  }
  for (std::thread &t : threads) {
    t.join();
  }
  for (char done : ok) {
    ASSERT_TRUE(done);
  }
}

void run_threads(int n) {
  for (int started = 0; started < n; started += kAtOnce) {
    run_wave(kAtOnce);
  }
}

TEST(ThreadChurn, ShortThreadsLeaveNothingBehind) {
  // The first half settles what the process keeps anyway: cached thread
  // stacks, malloc's arenas (up to eight per core), and under valgrind its
  // own translations. A mapping left per thread then shows as a second half
  // that adds hundreds more. Valgrind's own mappings go on growing a little
  // longer (about 70 more on two cores), still far below one a thread.
  run_threads(kThreads / 2);
  const long settled = test::mapping_count();
  run_threads(kThreads / 2);
  const long allowed = RUNNING_ON_VALGRIND ? 256 : 64;
  EXPECT_LE(test::mapping_count(), settled + allowed);
}

}  // namespace
}  // namespace corvane
