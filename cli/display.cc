// SPDX-License-Identifier: Apache-2.0
// How header fields are shown: printable texts, UTC times, flag words.
#include "display.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "armor/terminal_text.h"
#include "corvane.h"

namespace corvane::cli {

std::string field_text(const char *field, size_t size) {
  return std::string(field, strnlen(field, size));
}

// Header texts come from whoever sealed the envelope: terminal-unsafe
// characters are shown escaped so that they cannot drive the terminal or
// reorder what it shows.
std::string printable(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const TextUnit unit = text_unit_at(text, i);
    if (!unit.unsafe && text[i] != '\\') {
      out.append(text, i, unit.len);
      i += unit.len;
      continue;
    }
    for (size_t end = i + unit.len; i < end; ++i) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x",
                    static_cast<unsigned char>(text[i]));
      out += escaped;
    }
  }
  return out;
}

std::string utc_time(uint64_t seconds) {
  // Later times are shown as the plain count.
  if (seconds <= kLastIsoSecond) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    char text[32];
    if (gmtime_r(&t, &tm) != nullptr &&
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) > 0) {
      return text;
    }
  }
  return std::to_string(seconds) + " seconds after 1970-01-01T00:00:00Z";
}

std::string flag_words(uint16_t flags) {
  std::string words;
  auto add = [&words](const std::string &word) {
    words += words.empty() ? word : ", " + word;
  };
  if (flags & CORVANE_FLAG_PASSPHRASE) {
    add("passphrase");
  }
  if (flags & CORVANE_FLAG_USER) {
    add("user flag");
  }
  const unsigned other =
      flags &
      ~static_cast<unsigned>(CORVANE_FLAG_PASSPHRASE | CORVANE_FLAG_USER);
  if (other != 0) {
    char text[32];
    std::snprintf(text, sizeof text, "unknown bits 0x%04x", other);
    add(text);
  }
  return words.empty() ? "none" : words;
}

}  // namespace corvane::cli
