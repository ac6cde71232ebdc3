// SPDX-License-Identifier: Apache-2.0
// corvane_benchmark: how many rounds it runs, that a round is a complete
// round trip, and a rate that stays finite when the clock does not move.
#include "frontends/benchmark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "frontends/benchmark_sample.h"

namespace corvane {
namespace {

TEST(Benchmark, RoundsDefaultTo10000ForNoPositiveCount) {
  const struct {
    int32_t iterations;
    int32_t rounds;
  } kCases[] = {{0, 10000}, {-5, 10000}, {INT32_MIN, 10000},
                {1, 1},     {7, 7},      {INT32_MAX, INT32_MAX}};
  for (const auto &c : kCases) {
    EXPECT_EQ(benchmark_rounds(c.iterations), c.rounds) << c.iterations;
  }
}

TEST(Benchmark, RateOfAClockThatDidNotMoveIsFinite) {
  const struct {
    int32_t rounds;
    clock_t ticks;
    double rate;
  } kCases[] = {
      {10, 0, 100000.0},    // did not move: 0.0001 s
      {10, -7, 100000.0},   // went back
      {10, 1000000, 10.0},  // one second
      {3, 500000, 6.0},     // half a second
      {10000, 1, 1e10},     // one tick
  };
  for (const auto &c : kCases) {
    EXPECT_DOUBLE_EQ(rounds_per_second(c.rounds, c.ticks), c.rate)
        << c.rounds << " rounds, " << c.ticks << " ticks";
  }
}

TEST(Benchmark, SampleMessageIsAsPublished) {
  EXPECT_EQ(kSampleMessageLen, 91u);
  EXPECT_EQ(std::memcmp(kSampleMessage, "RESTRICTED ACCESS: ", 19), 0);
  EXPECT_STREQ(kSampleSubject, "Quantum Encrypted Strategic Dispatch");
  ASSERT_EQ(std::strlen(kSamplePassphrase), 18u);
  for (const char *p = kSamplePassphrase; *p != '\0'; ++p) {
    EXPECT_TRUE(*p > ' ' && *p <= '~') << *p;
  }
}

// A benchmark whose rounds failed early would report a flattering rate.
TEST(Benchmark, EveryRoundIsACompleteRoundTrip) {
  EXPECT_EQ(benchmark_round(), CORVANE_OK);
}

TEST(Benchmark, ReportsAFinitePositiveRate) {
  for (int32_t iterations : {20, 0, -5}) {
    const double rate = corvane_benchmark(iterations);
    EXPECT_TRUE(std::isfinite(rate)) << iterations;
    EXPECT_GT(rate, 0.0) << iterations;
  }
}

}  // namespace
}  // namespace corvane
