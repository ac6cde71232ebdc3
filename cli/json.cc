// SPDX-License-Identifier: Apache-2.0
// The JSON Lines writer: escaping, UTF-8 checking, keys and values.
#include "json.h"

#include <cstdio>

#include "armor/terminal_text.h"

namespace corvane::cli {
namespace {

// A code point above U+FFFF (a tag character) as its UTF-16 surrogate pair,
// as JSON's \u escapes of four digits require.
void add_escape(std::string &out, unsigned code) {
  if (code > 0xffff) {
    add_escape(out, 0xd800 + ((code - 0x10000) >> 10));
    add_escape(out, 0xdc00 + ((code - 0x10000) & 0x3ff));
    return;
  }
  char text[16];  // room for any unsigned value
  std::snprintf(text, sizeof text, "\\u%04x", code);
  out += text;
}

}  // namespace

std::string json_string(std::string_view bytes, bool *valid) {
  std::string out = "\"";
  *valid = true;
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const TextUnit unit = text_unit_at(bytes, i);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x80 && unit.len == 1) {
      *valid = false;  // no part of a valid UTF-8 sequence
      add_escape(out, 0xfffd);
    } else if (unit.unsafe) {
      add_escape(out, unit.code);
    } else {
      out.append(bytes.substr(i, unit.len));
    }
    i += unit.len;
  }
  return out + "\"";
}

void JsonObject::add_key(std::string_view key) {
  // The text starts as a lone brace, so only a longer one already holds a key and needs a comma.
  if (text_.size() > 1) {
    text_ += ',';
  }
  bool valid = true;
  text_ += json_string(key, &valid);
  text_ += ':';
}

void JsonObject::add_string(std::string_view key, std::string_view bytes) {
  bool valid = true;
  const std::string value = json_string(bytes, &valid);
  add_key(key);
  text_ += value;
  if (!valid) {
    std::string hex;
    for (const char c : bytes) {
      char pair[3];
      // Without the cast, where char is signed, 0x80 would be printed as ffffff80 and cut to ff.
      std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
      hex += pair;
    }
    add_key(std::string(key) + "_hex");
    text_ += '"' + hex + '"';
  }
}

void JsonObject::add_number(std::string_view key, uint64_t value) {
  add_key(key);
  text_ += std::to_string(value);
}

void JsonObject::add_bool(std::string_view key, bool value) {
  add_key(key);
  text_ += value ? "true" : "false";
}

void JsonObject::add_null(std::string_view key) {
  add_key(key);
  text_ += "null";
}

}  // namespace corvane::cli
