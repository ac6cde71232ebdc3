// SPDX-License-Identifier: Apache-2.0
// How header fields are shown: texts with their control characters escaped,
// times in UTC, flag bits as words.
#ifndef CORVANE_CLI_DISPLAY_H_
#define CORVANE_CLI_DISPLAY_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::cli {

// A header text field: up to its first zero byte, never beyond the field.
std::string field_text(const char *field, size_t size);

// The length of the control character at `i`: 1 for a C0 control or DEL,
// 2 for a C1 control in UTF-8 (C2 80 to C2 9F, such as U+009B, which some
// terminals take as the start of a command), 0 for none.
size_t control_len(const std::string &text, size_t i);

// `text` with control characters and backslashes shown as \xNN.
std::string printable(const std::string &text);

// The latest time ISO 8601's four-digit years can show.
constexpr uint64_t kLastIsoSecond = 253402300799u;  // 9999-12-31T23:59:59Z

// "2026-01-31T12:00:00Z", or the plain count for times after the year 9999.
std::string utc_time(uint64_t seconds);

// "passphrase, user flag", "unknown bits 0x0004", or "none".
std::string flag_words(uint16_t flags);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_DISPLAY_H_
