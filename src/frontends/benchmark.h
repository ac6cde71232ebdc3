// SPDX-License-Identifier: Apache-2.0
// The pieces of corvane_benchmark: how many rounds, one round, and the rate.
#ifndef CORVANE_FRONTENDS_BENCHMARK_H_
#define CORVANE_FRONTENDS_BENCHMARK_H_

#include <cstdint>
#include <ctime>

#include "corvane.h"

namespace corvane {

inline constexpr int32_t kDefaultBenchmarkRounds = 10000;

// `iterations` when it is positive, else the default of 10000.
int32_t benchmark_rounds(int32_t iterations);

// Seals the sample message and opens it again; returns the first status that
// is not CORVANE_OK, or CORVANE_OK for a complete round trip.
[[nodiscard]] corvane_status benchmark_round();

// `rounds` per second for `ticks` of processor clock; a clock that did not
// move (or went back) counts as 0.0001 seconds.
double rounds_per_second(int32_t rounds, clock_t ticks);

}  // namespace corvane

#endif  // CORVANE_FRONTENDS_BENCHMARK_H_
