// SPDX-License-Identifier: Apache-2.0
// Runs the suite and ends with the table that matters: for each operation,
// floor time / our time, where the floor is the bare libcrypto or libc work
// the same job needs. Above 1, ours is faster than the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "corvane.h"
#include "suite.h"

namespace corvane::bench {

namespace {

using Key = std::pair<std::string, int64_t>;  // function name, threads

// Keeps one run per benchmark (the fastest repetition when there are
// several) with its seconds per iteration of wall-clock time for the table,
// and shows them
// at the end in the order they were registered: repetitions run in random
// order, which would scatter the lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      const Key key{run.run_name.function_name, run.threads};
      if (run.error_occurred) {
        errors_[key] = run.error_message;
        shown_.push_back(run);
        continue;
      }
      const bool single =
          run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool fastest =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      if ((single || fastest) && run.iterations > 0) {
        seconds_[key] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
        shown_.push_back(run);
        if (fastest) {
          // The minimum of each rate would be the slowest repetition's.
          shown_.back().counters.clear();
        }
      }
    }
  }

  void Finalize() override {
    std::stable_sort(
        shown_.begin(), shown_.end(), [](const Run &a, const Run &b) {
          return std::pair(a.family_index, a.per_family_instance_index) <
                 std::pair(b.family_index, b.per_family_instance_index);
        });
    for (const Run &run : shown_) {
      ConsoleReporter::ReportRuns({run});
    }
    ConsoleReporter::Finalize();
  }

  // Seconds per iteration, or a negative value when the benchmark did not
  // run (filtered out, or failed).
  double seconds(const std::string &name, int64_t threads = 1) const {
    auto it = seconds_.find({name, threads});
    return it == seconds_.end() ? -1.0 : it->second;
  }
  const std::string *error(const std::string &name) const {
    auto it = errors_.find({name, 1});
    return it == errors_.end() ? nullptr : &it->second;
  }
  std::vector<int64_t> thread_counts(const std::string &name) const {
    std::vector<int64_t> counts;
    for (const auto &[key, s] : seconds_) {
      if (key.first == name) {
        counts.push_back(key.second);
      }
    }
    return counts;
  }

 private:
  std::vector<Run> shown_;
  std::map<Key, double> seconds_;
  std::map<Key, std::string> errors_;
};

std::string format_time(double s) {
  char buf[32];
  if (s < 1e-3) {
    std::snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
  } else if (s < 1.0) {
    std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
  } else {
    std::snprintf(buf, sizeof buf, "%.3f s", s);
  }
  return buf;
}

struct Row {
  const char *label;
  const char *name;  // benchmarks `name`/ours and `name`/`base`
  double target;     // the ratio ours has to reach
  const char *base = "floor";
};

constexpr Row kRows[] = {
    {"round trip, sample message", "round_trip", 1.1},
    // The same job in libsodium's AES-256-GCM: base time / our time again.
    {"round trip vs libsodium", "round_trip", 1.0, "sodium"},
    // libsodium as its users write it: the key hashed with BLAKE2b.
    {"round trip vs sodium BLAKE2b", "round_trip", 1.0, "sodium_blake2b"},
    {"seal 1 MiB", "seal_1MiB", 0.95},
    {"open 1 MiB", "open_1MiB", 0.95},
    {"seal 64 MiB", "seal_64MiB", 0.95},
    {"open 64 MiB", "open_64MiB", 0.95},
    {"armor 64 MiB", "armor_64MiB", 1.5},
    {"dearmor 64 MiB", "dearmor_64MiB", 1.5},
    {"seal_file 256 MiB", "seal_file_256MiB", 0.9},
    {"open_file 256 MiB", "open_file_256MiB", 0.9},
};

void print_ratio_table(const RatioReporter &r) {
  std::printf(
      "\nratio = floor time / our time (wall clock, fastest of the "
      "repetitions)\n");
  std::printf("%-28s %12s %12s %7s %8s\n", "operation", "floor", "ours",
              "ratio", "target");
  for (const Row &row : kRows) {
    const std::string ours = std::string(row.name) + "/ours";
    const double floor_s = r.seconds(std::string(row.name) + "/" + row.base);
    const double ours_s = r.seconds(ours);
    if (const std::string *err = r.error(ours)) {
      std::printf("%-28s %12s %12s  (%s)\n", row.label,
                  floor_s > 0 ? format_time(floor_s).c_str() : "-", "-",
                  err->c_str());
      continue;
    }
    if (floor_s <= 0 || ours_s <= 0) {
      continue;
    }
    const double ratio = floor_s / ours_s;
    std::printf("%-28s %12s %12s %7.2f %5s%.2f %s\n", row.label,
                format_time(floor_s).c_str(), format_time(ours_s).c_str(),
                ratio, ">= ", row.target, ratio >= row.target ? "" : "MISSED");
  }

  const std::vector<int64_t> counts = r.thread_counts("threads/ours");
  if (!counts.empty()) {
    // Each of our round trips draws random bytes once, the floor's twice;
    // the random source's lock, shared by all threads, caps the draws.
    std::printf(
        "\nround trips per second for the whole process, N threads at once\n");
    // Against libsodium (SHA-256 key, then BLAKE2b key): at least as many
    // on one thread and on 15 threads.
    std::printf("%-8s %12s %12s %7s %8s %14s %12s %8s %12s %8s\n", "threads",
                "floor/s", "ours/s", "ratio", "scaling", "floor draws/s",
                "sodium/s", "/sodium", "blake2b/s", "/blake2b");
    const double ours_one = r.seconds("threads/ours", 1);
    for (int64_t n : counts) {
      const double ours_s = r.seconds("threads/ours", n);
      const double floor_s = r.seconds("threads/floor", n);
      const double sodium_s = r.seconds("threads/sodium", n);
      const double blake2b_s = r.seconds("threads/sodium_blake2b", n);
      const double floor_rate = floor_s > 0 ? 1.0 / floor_s : 0.0;
      std::printf("%-8lld %12.0f %12.0f %7.2f %7.2fx %14.0f",
                  static_cast<long long>(n), floor_rate, 1.0 / ours_s,
                  floor_s > 0 ? floor_s / ours_s : 0.0,
                  ours_one > 0 ? ours_one / ours_s : 0.0, 2 * floor_rate);
      const double target = n == 1 || n == 15 ? 1.0 : 0.0;
      bool missed = false;
      for (const double peer_s : {sodium_s, blake2b_s}) {
        if (peer_s > 0) {
          const double ratio = peer_s / ours_s;
          std::printf(" %12.0f %8.2f", 1.0 / peer_s, ratio);
          missed = missed || (target > 0 && ratio < target);
        }
      }
      std::printf("%s\n", missed ? " MISSED" : "");
    }
  }
}

// corvane_benchmark runs the same round trip as the suite, timed with the
// processor clock of the whole process; on an otherwise idle process the two
// figures agree.
void print_benchmark_check(const RatioReporter &r) {
  const double ours_s = r.seconds("round_trip/ours");
  if (ours_s <= 0) {
    return;
  }
  // About a second's worth of rounds.
  const double rounds = std::clamp(std::round(1.0 / ours_s), 1e3, 1e7);
  const double reported = corvane_benchmark(static_cast<int32_t>(rounds));
  std::printf(
      "\ncorvane_benchmark(%.0f): %.0f round trips/s of processor time; "
      "suite round trip: %.0f/s (%+.1f%%)\n",
      rounds, reported, 1.0 / ours_s, (reported * ours_s - 1.0) * 100.0);
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char **argv) {
  using namespace corvane::bench;
  // Defaults first, so that the caller's own flags override them: several
  // repetitions in random order, so that a burst of load on a shared machine
  // does not fall on one side of a comparison only.
  std::vector<char *> args = {argv[0]};
  std::string defaults[] = {"--benchmark_repetitions=5",
                            "--benchmark_enable_random_interleaving=true"};
  for (std::string &d : defaults) {
    args.push_back(d.data());
  }
  args.insert(args.end(), argv + 1, argv + argc);
  int args_len = static_cast<int>(args.size());
  args.push_back(nullptr);

  register_round_trip_benchmarks();
  register_bulk_benchmarks();
  register_file_benchmarks();
  benchmark::Initialize(&args_len, args.data());
  if (benchmark::ReportUnrecognizedArguments(args_len, args.data())) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratio_table(reporter);
  print_benchmark_check(reporter);
  benchmark::Shutdown();
  return 0;
}
