// SPDX-License-Identifier: Apache-2.0
// A small JSON writer for one object per line (JSON Lines). Texts that are
// not valid UTF-8 are kept, never dropped: each byte that is not part of a
// valid sequence is written as U+FFFD, and the raw bytes follow in hex
// under the key "<key>_hex".
#ifndef CORVANE_CLI_JSON_H_
#define CORVANE_CLI_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::cli {

// `bytes` as a JSON string, quotes included; `*valid` says whether they
// were valid UTF-8. Quotes, backslashes and every terminal-unsafe character
// (C0, DEL, C1, the bidirectional controls, the invisible and separator
// characters) are escaped, so the text can neither drive a terminal, nor
// show reordered, nor hide a character.
std::string json_string(std::string_view bytes, bool *valid);

// One JSON object, its keys in the order added.
class JsonObject {
 public:
  void add_string(std::string_view key, std::string_view bytes);
  void add_number(std::string_view key, uint64_t value);
  void add_bool(std::string_view key, bool value);
  void add_null(std::string_view key);
  // The object on one line, ended by a line feed.
  [[nodiscard]] std::string line() const { return text_ + "}\n"; }

 private:
  void add_key(std::string_view key);

  std::string text_ = "{";
};

}  // namespace corvane::cli

#endif  // CORVANE_CLI_JSON_H_
