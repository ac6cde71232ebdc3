// SPDX-License-Identifier: Apache-2.0
// corvane_benchmark: seal-and-open round trips of a fixed sample message per
// second of processor time.
#include "frontends/benchmark.h"

#include <cstdlib>

#include "frontends/benchmark_sample.h"

namespace corvane {

// POSIX fixes the processor clock at one million ticks per second.
static_assert(CLOCKS_PER_SEC == 1000000);
inline constexpr double kTicksPerSecond = 1000000.0;
inline constexpr double kShortestElapsed = 0.0001;

int32_t benchmark_rounds(int32_t iterations) {
  return iterations > 0 ? iterations : kDefaultBenchmarkRounds;
}

corvane_status benchmark_round() {
  uint8_t *envelope = nullptr;
  uint64_t envelope_len = 0;
  corvane_status status = corvane_seal_envelope(
      kSampleSender, kSampleRecipient, kSampleSubject,
      reinterpret_cast<const uint8_t *>(kSampleMessage), kSampleMessageLen,
      kSamplePassphrase, kSampleExpiryHours, kSampleUserFlag, &envelope,
      &envelope_len);
  if (status != CORVANE_OK || envelope == nullptr) {
    return status;
  }
  corvane_envelope_header header;
  uint8_t *plaintext = nullptr;
  uint64_t plaintext_len = 0;
  status = corvane_open_envelope(envelope, envelope_len, kSamplePassphrase,
                                 &header, &plaintext, &plaintext_len);
  std::free(plaintext);
  std::free(envelope);
  return status;
}

double rounds_per_second(int32_t rounds, clock_t ticks) {
  double elapsed = static_cast<double>(ticks) / kTicksPerSecond;
  if (!(elapsed > 0)) {
    elapsed = kShortestElapsed;
  }
  return rounds / elapsed;
}

}  // namespace corvane

extern "C" CORVANE_API double corvane_benchmark(int32_t iterations) {
  using namespace corvane;
  const int32_t rounds = benchmark_rounds(iterations);
  const clock_t start = std::clock();
  for (int32_t i = 0; i < rounds; ++i) {
    // Every round counts, whatever its outcome.
    (void)benchmark_round();
  }
  return rounds_per_second(rounds, std::clock() - start);
}
