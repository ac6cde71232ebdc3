// Values the library never writes, preset in out-arguments to show that a
// failing call left them alone, and the passphrase the fault tests seal with.
#ifndef CORVANE_TESTS_FAULTS_SENTINELS_H_
#define CORVANE_TESTS_FAULTS_SENTINELS_H_

#include <cstdint>

namespace corvane::test {

inline constexpr const char *kPass = "correct horse battery staple";
inline uint8_t *const kUntouched = reinterpret_cast<uint8_t *>(0x1234);
inline constexpr uint64_t kUntouchedLen = 0xdeadbeef;

}  // namespace corvane::test

#endif  // CORVANE_TESTS_FAULTS_SENTINELS_H_
