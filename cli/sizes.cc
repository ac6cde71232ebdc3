// SPDX-License-Identifier: Apache-2.0
// Byte counts in words people read: binary units beside the exact figure,
// and the progress of long work.
#include "sizes.h"

#include <algorithm>
#include <cmath>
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

namespace {

std::string duration_text(double seconds) {
  const auto s = static_cast<uint64_t>(std::ceil(seconds));
  if (s < 60) {
    return std::to_string(s) + " s";
  }
  if (s < 3600) {
    return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  }
  return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) +
         " min";
}

}  // namespace

std::string progress_text(uint64_t done, uint64_t total, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string text = size_in_units(done);
  if (total > 0) {
    text += " of " + size_in_units(total);
  }
  text += ", " + size_in_units(static_cast<uint64_t>(rate)) + "/s";
  if (total > 0 && rate >= 1) {
    const uint64_t left = total - std::min(done, total);
    text += ", " + duration_text(static_cast<double>(left) / rate) + " left";
  }
  return text;
}

}  // namespace corvane::cli
