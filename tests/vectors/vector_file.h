// SPDX-License-Identifier: Apache-2.0
// One test vector as a file: "key: value" lines, an empty line, then the body
// bytes to the end of the file; and the calls the generator and the checker
// both make.
#ifndef CORVANE_TESTS_VECTORS_VECTOR_FILE_H_
#define CORVANE_TESTS_VECTORS_VECTOR_FILE_H_

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane.h"

namespace corvane::vectors {

using Bytes = std::vector<uint8_t>;

// File names end in this; nothing else in the directory is a vector.
inline constexpr char kSuffix[] = ".vector";

struct Vector {
  std::vector<std::pair<std::string, std::string>> fields;  // in file order
  Bytes body;

  // The value of `key`, or null when the file has no such line.
  [[nodiscard]] const std::string *get(const std::string &key) const {
    for (const auto &[k, v] : fields) {
      if (k == key) {
        return &v;
      }
    }
    return nullptr;
  }
  void set(std::string key, std::string value) {
    fields.emplace_back(std::move(key), std::move(value));
  }
};

// "key: value" lines (just "key:" for an empty value), one empty line, then
// the body exactly.
inline Bytes serialize(const Vector &v) {
  std::string head;
  for (const auto &[k, value] : v.fields) {
    head += k + ":" + (value.empty() ? "" : " " + value) + "\n";
  }
  head += "\n";
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), v.body.begin(), v.body.end());
  return out;
}

// Reads a file as serialize() writes it; nothing on a malformed head (a line
// without ':', a key twice, no empty line).
inline std::optional<Vector> parse(const Bytes &file) {
  Vector v;
  size_t at = 0;
  for (;;) {
    size_t lf = at;
    while (lf < file.size() && file[lf] != '\n') {
      ++lf;
    }
    if (lf == file.size()) {
      return std::nullopt;
    }
    const std::string line(file.begin() + at, file.begin() + lf);
    at = lf + 1;
    if (line.empty()) {
      break;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
      return std::nullopt;
    }
    std::string key = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    if (!value.empty()) {
      if (value[0] != ' ') {
        return std::nullopt;
      }
      value.erase(0, 1);
    }
    if (v.get(key) != nullptr) {
      return std::nullopt;
    }
    v.set(std::move(key), std::move(value));
  }
  v.body.assign(file.begin() + at, file.end());
  return v;
}

inline std::string hex(const uint8_t *p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

inline std::string hex(const Bytes &b) { return hex(b.data(), b.size()); }

// Lower- or upper-case hex digits in pairs; nothing for anything else.
inline std::optional<Bytes> unhex(const std::string &s) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
      return c - 'A' + 10;
    }
    return -1;
  };
  if (s.size() % 2 != 0) {
    return std::nullopt;
  }
  Bytes out;
  for (size_t i = 0; i < s.size(); i += 2) {
    const int hi = digit(s[i]);
    const int lo = digit(s[i + 1]);
    if (hi < 0 || lo < 0) {
      return std::nullopt;
    }
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

inline std::string sha256_hex(const uint8_t *p, size_t n) {
  uint8_t digest[32];
  unsigned int len = 0;
  if (EVP_Digest(p, n, digest, &len, EVP_sha256(), nullptr) != 1) {
    return "<digest failed>";
  }
  return hex(digest, len);
}

inline std::string sha256_hex(const Bytes &b) {
  return sha256_hex(b.data(), b.size());
}

struct Dearmored {
  corvane_status status;
  Bytes envelope;  // on success
};

// corvane_dearmor over `text` up to its first zero byte.
inline Dearmored dearmor(const std::string &text) {
  uint8_t *out = nullptr;
  uint64_t len = 0;
  Dearmored d{corvane_dearmor(text.c_str(), &out, &len), {}};
  if (d.status == CORVANE_OK) {
    d.envelope.assign(out, out + len);
    std::free(out);
  }
  return d;
}

}  // namespace corvane::vectors

#endif  // CORVANE_TESTS_VECTORS_VECTOR_FILE_H_
