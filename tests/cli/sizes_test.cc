// SPDX-License-Identifier: Apache-2.0
// Sizes in words: the unit a count reaches, rounding across a unit's edge.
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

}  // namespace
}  // namespace corvane::cli
