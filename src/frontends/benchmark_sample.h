// SPDX-License-Identifier: Apache-2.0
// The fixed sample message that every benchmark round seals and opens.
#ifndef CORVANE_FRONTENDS_BENCHMARK_SAMPLE_H_
#define CORVANE_FRONTENDS_BENCHMARK_SAMPLE_H_

#include <cstddef>
#include <cstdint>

namespace corvane {

inline constexpr char kSampleSender[] = "dispatch@northreach.example";
inline constexpr char kSampleRecipient[] = "archive@saltmarsh.example";
inline constexpr char kSampleSubject[] = "Quantum Encrypted Strategic Dispatch";
inline constexpr char kSampleMessage[] =
    "RESTRICTED ACCESS: Sovereign AI weights cryptographic payload. "
    "Radix-3 invariance verified.";
// The message bytes without the terminator of the literal.
inline constexpr size_t kSampleMessageLen = sizeof kSampleMessage - 1;
inline constexpr char kSamplePassphrase[] = "tidewater-lantern7";
inline constexpr uint32_t kSampleExpiryHours = 24;
inline constexpr int32_t kSampleUserFlag = 0;

static_assert(kSampleMessageLen == 91);
static_assert(sizeof kSamplePassphrase - 1 == 18);

}  // namespace corvane

#endif  // CORVANE_FRONTENDS_BENCHMARK_SAMPLE_H_
