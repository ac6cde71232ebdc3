// SPDX-License-Identifier: Apache-2.0
// A small command-line parser: long options (--name VALUE, --name=VALUE),
// one-letter aliases (-o VALUE, -oVALUE), "--" to end the options, and
// positional arguments ("-" among them, meaning standard input).
#ifndef CORVANE_CLI_ARGS_H_
#define CORVANE_CLI_ARGS_H_

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace corvane::cli {

struct OptionDef {
  const char *name;  // long name without the dashes
  char letter;       // one-letter alias, or 0
  bool takes_value;
};

class Args {
 public:
  // Throws UsageError for an unknown option, a missing value or an option
  // given twice.
  Args(std::span<char *const> args, std::initializer_list<OptionDef> defs);

  [[nodiscard]] bool has(const std::string &name) const {
    return given_.count(name) != 0;
  }
  // The option's value, or null when it was not given.
  [[nodiscard]] const std::string *value(const std::string &name) const;
  [[nodiscard]] const std::vector<std::string> &positional() const {
    return positional_;
  }

  // The single INPUT argument: "-" when none was given. Throws UsageError
  // for more than one.
  [[nodiscard]] std::string input() const;

 private:
  std::map<std::string, std::string> given_;
  std::vector<std::string> positional_;
};

// Parses a whole decimal number in [min, max]; throws UsageError naming the
// option otherwise.
int64_t parse_number(const std::string &text, const char *option, int64_t min,
                     int64_t max);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_ARGS_H_
