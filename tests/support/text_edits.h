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

}  // namespace corvane::test

#endif  // CORVANE_TESTS_SUPPORT_TEXT_EDITS_H_
