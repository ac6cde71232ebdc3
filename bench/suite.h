// SPDX-License-Identifier: Apache-2.0
// How the suite's benchmarks are registered and measured.
#ifndef CORVANE_BENCH_SUITE_H_
#define CORVANE_BENCH_SUITE_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace corvane::bench {

// Each registers its benchmarks in pairs, `name`/ours and `name`/floor.
void register_round_trip_benchmarks();
void register_bulk_benchmarks();
void register_file_benchmarks();

// libsodium's AES-256-GCM round trip of the sample (sodium_bench.cc), its
// key hashed with SHA-256 or with BLAKE2b, and whether this processor runs
// it (libsodium's version needs AES-NI).
bool sodium_available();
bool sodium_round_trip();
bool sodium_blake2b_round_trip();

// Wall-clock time, and the fastest repetition as a statistic of its own: on
// a machine shared with other work, load only ever adds time, so the
// fastest of several repetitions is the steadiest figure for both sides.
inline benchmark::internal::Benchmark *measured(
    benchmark::internal::Benchmark *b) {
  return b->UseRealTime()->ComputeStatistics(
      "min", [](const std::vector<double> &v) {
        return *std::min_element(v.begin(), v.end());
      });
}

}  // namespace corvane::bench

#endif  // CORVANE_BENCH_SUITE_H_
