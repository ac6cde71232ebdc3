// SPDX-License-Identifier: Apache-2.0
// The very first calls of a process, from many threads released together:
// nothing has been fetched, set up or warmed up before, so the threads race
// for the one-time algorithm fetch, the thread-state key and their batches.
// A process of its own (no other test may warm anything up first); run
// under AddressSanitizer and ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/library_calls.h"

namespace {

constexpr int kThreads = 16;

TEST(FirstCalls, ManyThreadsAtOnceBeforeAnyWarmUp) {
  std::atomic<int> waiting{kThreads};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Spin until all are there, so the first calls start together.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      const bool ok = corvane::test::round_trip_and_keygen(
          corvane::test::linked_api(), static_cast<uint8_t>(i));
      failures.fetch_add(ok ? 0 : 1);
    });
  }
  for (std::thread &t : threads) {
    t.join();
  }
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
