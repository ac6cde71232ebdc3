// SPDX-License-Identifier: Apache-2.0
// The JSON Lines writer: escaping, UTF-8 checking, keys and values.
#include "json.h"

#include <cstdio>

namespace corvane::cli {
namespace {

// The length of the valid UTF-8 sequence at `i` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
size_t utf8_len(std::string_view s, size_t i) {
  const auto at = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  size_t len = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    low = c == 0xe0 ? 0xa0 : 0x80;
    high = c == 0xed ? 0x9f : 0xbf;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    low = c == 0xf0 ? 0x90 : 0x80;
    high = c == 0xf4 ? 0x8f : 0xbf;
  } else {
    return 0;
  }
  if (i + len > s.size() || at(i + 1) < low || at(i + 1) > high) {
    return 0;
  }
  for (size_t k = 2; k < len; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xbf) {
      return 0;
    }
  }
  return len;
}

void add_escape(std::string &out, unsigned code) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", code);
  out += text;
}

}  // namespace

std::string json_string(std::string_view bytes, bool *valid) {
  std::string out = "\"";
  *valid = true;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      add_escape(out, c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const size_t len = utf8_len(bytes, i); len == 0) {
      *valid = false;
      add_escape(out, 0xfffd);
    } else if (c == 0xc2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9f) {
      add_escape(out, static_cast<unsigned char>(bytes[i + 1]));  // C1
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len - 1;
    }
  }
  return out + "\"";
}

void JsonObject::add_key(std::string_view key) {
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
