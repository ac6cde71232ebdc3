// SPDX-License-Identifier: Apache-2.0
// Small edits of armored texts that the armor tests and the vector generator
// both make.
#ifndef CORVANE_TESTS_SUPPORT_TEXT_EDITS_H_
#define CORVANE_TESTS_SUPPORT_TEXT_EDITS_H_

#include <string>

namespace corvane::test {

inline std::string replace_all(const std::string &text, const std::string &from,
                               const std::string &to) {
  std::string out;
  size_t done = 0;
  for (size_t at; (at = text.find(from, done)) != std::string::npos;
       done = at + from.size()) {
    out.append(text, done, at - done).append(to);
  }
  return out.append(text, done);
}

// Every LF as CR LF.
inline std::string crlf(const std::string &text) {
  return replace_all(text, "\n", "\r\n");
}

// Every line of `text` as a mail program passes it on: `prefix` before it
// (`blank` instead before an empty line) and `trailing` before its LF.
inline std::string decorated(const std::string &text, const std::string &prefix,
                             const std::string &blank,
                             const std::string &trailing = "") {
  std::string out;
  size_t start = 0;
  for (size_t lf; (lf = text.find('\n', start)) != std::string::npos;
       start = lf + 1) {
    out += lf == start ? blank : prefix;
    out.append(text, start, lf - start).append(trailing).append("\n");
  }
  return out.append(text, start);
}

}  // namespace corvane::test

#endif  // CORVANE_TESTS_SUPPORT_TEXT_EDITS_H_
