// SPDX-License-Identifier: Apache-2.0
// How header fields are shown: texts with their unsafe characters escaped,
// times in UTC, flag bits as words.
#ifndef CORVANE_CLI_DISPLAY_H_
#define CORVANE_CLI_DISPLAY_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::cli {

// A header text field: up to its first zero byte, never beyond the field.
std::string field_text(const char *field, size_t size);

// `text` with its terminal-unsafe characters (controls, lone bytes 0x80 to
// 0x9F, bidirectional controls, invisible and separator characters) and
// backslashes shown as \xNN, byte by byte.
std::string printable(const std::string &text);

// The latest time ISO 8601's four-digit years can show.
constexpr uint64_t kLastIsoSecond = 253402300799u;  // 9999-12-31T23:59:59Z

// "2026-01-31T12:00:00Z", or the plain count for times after the year 9999.
std::string utc_time(uint64_t seconds);

// "passphrase, user flag", "unknown bits 0x0004", or "none".
std::string flag_words(uint16_t flags);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_DISPLAY_H_
