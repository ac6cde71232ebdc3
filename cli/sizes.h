// SPDX-License-Identifier: Apache-2.0
// Byte counts in words people read: binary units beside the exact figure,
// and the progress of long work.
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

// "1.4 GiB of 3 GiB, 410 MiB/s, 4 s left" for `done` of `total` bytes after
// `seconds`; without a total (a pipe) "1.4 GiB, 410 MiB/s".
std::string progress_text(uint64_t done, uint64_t total, double seconds);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_SIZES_H_
