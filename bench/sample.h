// The sample message that corvane_benchmark seals and opens in every round;
// the suite's round trip uses the very same inputs.
#ifndef CORVANE_BENCH_SAMPLE_H_
#define CORVANE_BENCH_SAMPLE_H_

#include <cstddef>
#include <cstdint>

namespace corvane::bench {

inline constexpr char kSampleSender[] = "alice@example.org";
inline constexpr char kSampleRecipient[] = "bob@example.org";
inline constexpr char kSampleSubject[] = "Quantum Encrypted Strategic Dispatch";
inline constexpr char kSamplePlaintext[] =
    "RESTRICTED ACCESS: Sovereign AI weights cryptographic payload. Radix-3 "
    "invariance verified.";
inline constexpr size_t kSamplePlaintextLen = sizeof(kSamplePlaintext) - 1;
inline constexpr char kSamplePassphrase[] = "correct horse 2026";
inline constexpr uint32_t kSampleExpiryHours = 24;
inline constexpr int32_t kSampleUserFlag = 0;

static_assert(kSamplePlaintextLen == 91);
static_assert(sizeof(kSamplePassphrase) - 1 == 18);

}  // namespace corvane::bench

#endif  // CORVANE_BENCH_SAMPLE_H_
