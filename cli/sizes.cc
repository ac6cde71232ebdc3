// SPDX-License-Identifier: Apache-2.0
// Byte counts in words people read: binary units beside the exact figure.
#include "sizes.h"

#include <cstdio>
#include <iterator>

namespace corvane::cli {

std::string size_in_units(uint64_t len) {
  static constexpr const char *kUnits[] = {"KiB", "MiB", "GiB",
                                           "TiB", "PiB", "EiB"};
  if (len < 1024) {
    return std::to_string(len) + (len == 1 ? " byte" : " bytes");
  }
  double value = static_cast<double>(len) / 1024;
  size_t unit = 0;
  // A value that would print as 1024.0 reads as 1 of the next unit.
  while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string figure = text;
  if (figure.size() > 2 && figure.compare(figure.size() - 2, 2, ".0") == 0) {
    figure.resize(figure.size() - 2);
  }
  return figure + " " + kUnits[unit];
}

std::string byte_count(uint64_t len) {
  return len < 1024
             ? size_in_units(len)
             : std::to_string(len) + " bytes (" + size_in_units(len) + ")";
}

}  // namespace corvane::cli
