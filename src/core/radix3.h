// SPDX-License-Identifier: Apache-2.0
// The radix-3 expansion: spreads a 32- or 64-byte seed over 192 bytes of key
// material, on one of two fixed base tables.
#ifndef CORVANE_CORE_RADIX3_H_
#define CORVANE_CORE_RADIX3_H_

#include <cstddef>
#include <cstdint>

namespace corvane {

inline constexpr size_t kExpansionSize = 192;
inline constexpr size_t kSealSeedSize = 32;

using BaseTable = uint8_t[kExpansionSize];
// Base table of corvane_keygen (64-byte secret key to public key).
extern const BaseTable kKeygenTable;
// Base table of sealing (32-byte seed to ephemeral_block).
extern const BaseTable kSealTable;

// Writes 192 bytes to `out`. `seed_len` is 32 or 64; at least 2. For 32
// and 64, `out` must not overlap `seed`.
void radix3_expand(const uint8_t *seed, size_t seed_len,
                   const BaseTable &base_table, uint8_t *out);

}  // namespace corvane

#endif  // CORVANE_CORE_RADIX3_H_
