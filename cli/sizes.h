// SPDX-License-Identifier: Apache-2.0
// Byte counts in words people read: binary units beside the exact figure.
#ifndef CORVANE_CLI_SIZES_H_
#define CORVANE_CLI_SIZES_H_

#include <cstdint>
#include <string>

namespace corvane::cli {

// "512 bytes", "1.5 KiB", "2 GiB": one decimal at most, none when it is 0.
std::string size_in_units(uint64_t len);

// "1 byte", "512 bytes", "2147483647 bytes (2 GiB)": the exact count, and
// from 1 KiB on the same in units.
std::string byte_count(uint64_t len);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_SIZES_H_
