// SPDX-License-Identifier: Apache-2.0
// Sizes in words: the unit a count reaches, rounding across a unit's edge;
// the progress line's bytes, rate and time left.
#include "sizes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace corvane::cli {
namespace {

TEST(Sizes, ReadAsPeopleRead) {
  const struct {
    uint64_t len;
    const char *units;
    const char *count;
  } kCases[] = {
      {0, "0 bytes", "0 bytes"},
      {1, "1 byte", "1 byte"},
      {1023, "1023 bytes", "1023 bytes"},
      {1024, "1 KiB", "1024 bytes (1 KiB)"},
      {1536, "1.5 KiB", "1536 bytes (1.5 KiB)"},
      // 1023.96 KiB would print as 1024.0 KiB: it is 1 MiB.
      {1048535, "1 MiB", "1048535 bytes (1 MiB)"},
      {1048473, "1023.9 KiB", "1048473 bytes (1023.9 KiB)"},
      {2147483647, "2 GiB", "2147483647 bytes (2 GiB)"},
      {4294967296, "4 GiB", "4294967296 bytes (4 GiB)"},
      {UINT64_MAX, "16 EiB", "18446744073709551615 bytes (16 EiB)"},
  };
  for (const auto &c : kCases) {
    EXPECT_EQ(size_in_units(c.len), c.units) << c.len;
    EXPECT_EQ(byte_count(c.len), c.count) << c.len;
  }
}

TEST(Sizes, ProgressLine) {
  const struct {
    uint64_t done;
    uint64_t total;
    double seconds;
    const char *text;
  } kCases[] = {
      {1536u << 20, 3u << 30, 2, "1.5 GiB of 3 GiB, 768 MiB/s, 2 s left"},
      // Time left rounds up: "0 s left" only at the end.
      {1000, 3000, 1, "1000 bytes of 2.9 KiB, 1000 bytes/s, 2 s left"},
      {2999, 3000, 1, "2.9 KiB of 2.9 KiB, 2.9 KiB/s, 1 s left"},
      {3000, 3000, 1, "2.9 KiB of 2.9 KiB, 2.9 KiB/s, 0 s left"},
      {1u << 20, 1u << 30, 1, "1 MiB of 1 GiB, 1 MiB/s, 17 min 3 s left"},
      {1u << 20, uint64_t{1} << 40, 1,
       "1 MiB of 1 TiB, 1 MiB/s, 291 h 16 min left"},
      // A pipe: no total, so no time left; nothing read yet, no rate.
      {5u << 20, 0, 2, "5 MiB, 2.5 MiB/s"},
      {0, 100, 1, "0 bytes of 100 bytes, 0 bytes/s"},
  };
  for (const auto &c : kCases) {
    EXPECT_EQ(progress_text(c.done, c.total, c.seconds), c.text) << c.text;
  }
}

}  // namespace
}  // namespace corvane::cli
