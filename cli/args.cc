// SPDX-License-Identifier: Apache-2.0
// Parsing a command line into options and positional arguments.
#include "args.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "failure.h"

namespace corvane::cli {

// Sorts the command line in one left-to-right pass: options go into a map under their long names,
// everything else into the positional list. The lookups then read those two containers, so values
// stay plain strings until a command passes one to parse_number. Bad input ends in usage_error,
// which throws, so the code after each check relies on it having passed.
Args::Args(std::span<char *const> args, std::initializer_list<OptionDef> defs) {
  auto record = [this](const OptionDef &def, std::string value) {
    // Aliases share the long name as key, so -o a --output=b counts as given twice.
    if (!given_.emplace(def.name, std::move(value)).second) {
      usage_error(std::string("option --") + def.name + " given twice");
    }
  };
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = args[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      positional_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    const OptionDef *def = nullptr;
    std::string inline_value;
    bool has_inline_value = false;
    if (arg.starts_with("--")) {
      const size_t eq = arg.find('=');
      // For --output=f, eq is 8, so the name is the 6 characters from index 2; --output= gives an
      // empty inline value, not a missing one.
      const std::string name =
          arg.substr(2, eq == std::string::npos ? eq : eq - 2);
      for (const OptionDef &s : defs) {
        if (name == s.name) {
          def = &s;
        }
      }
      if (eq != std::string::npos) {
        inline_value = arg.substr(eq + 1);
        has_inline_value = true;
      }
    } else {
      for (const OptionDef &s : defs) {
        if (s.letter != 0 && arg[1] == s.letter) {
          def = &s;
        }
      }
      if (def != nullptr && arg.size() > 2) {
        // Letters cannot be bundled: text after a letter is its value, so -hn is refused.
        if (!def->takes_value) {
          usage_error("unknown option '" + arg + "'");
        }
        inline_value = arg.substr(2);
        has_inline_value = true;
      }
    }
    if (def == nullptr) {
      usage_error("unknown option '" + arg + "'");
    }
    if (!def->takes_value) {
      if (has_inline_value) {
        usage_error(std::string("option --") + def->name + " takes no value");
      }
      record(*def, "");
    } else if (has_inline_value) {
      record(*def, inline_value);
    } else if (i + 1 < args.size()) {
      // The next argument is taken even if it starts with a dash, and ++i keeps the loop from
      // reading it again.
      record(*def, args[++i]);
    } else {
      usage_error(std::string("option --") + def->name + " needs a value");
    }
  }
}

const std::string *Args::value(const std::string &name) const {
  auto it = given_.find(name);
  return it == given_.end() ? nullptr : &it->second;
}

std::string Args::input() const {
  if (positional_.size() > 1) {
    usage_error("more than one INPUT given ('" + positional_[1] + "')");
  }
  return positional_.empty() ? "-" : positional_[0];
}

int64_t parse_number(const std::string &text, const char *option, int64_t min,
                     int64_t max) {
  const std::string range = " (a whole number from " + std::to_string(min) +
                            " to " + std::to_string(max) + ")";
  // strtoll would accept leading blanks and a sign, so only digits get through.
  if (text.empty() ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    usage_error(std::string(option) + " needs a number" + range + ", not '" +
                text + "'");
  }
  // strtoll sets errno on overflow but never clears it, and its clamped result could still equal
  // max.
  errno = 0;
  const long long n = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || n < min || n > max) {
    usage_error(std::string(option) + " is out of range" + range);
  }
  return n;
}

}  // namespace corvane::cli
