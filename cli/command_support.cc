// SPDX-License-Identifier: Apache-2.0
// The command-line steps every command shares.
#include "command_support.h"

#include <sys/stat.h>

#include <cstdio>
#include <regex>

#include "failure.h"

namespace corvane::cli {

bool help_asked(const Args &args, const char *help) {
  if (!args.has("help")) {
    return false;
  }
  std::fputs(help, stdout);
  return true;
}

void refuse_arguments(const Args &args) {
  if (!args.positional().empty()) {
    usage_error("unexpected argument '" + args.positional()[0] + "'");
  }
}

std::string output_path(const Args &args) {
  const std::string *path = args.value("output");
  if (path != nullptr && path->empty()) {
    usage_error("-o needs a file name");
  }
  return path == nullptr ? "-" : *path;
}

void refuse_replacing(const Args &args, const std::string &path) {
  if (args.has("force") || path == "-") {
    return;
  }
  struct stat here;
  if (lstat(path.c_str(), &here) != 0) {
    return;  // nothing to lose; the output says why it cannot be made
  }
  if (S_ISLNK(here.st_mode)) {
    static const std::regex kDescriptorName(
        "/dev/std(out|err)|/dev/fd/[0-9]+|/proc/self/fd/[0-9]+");
    struct stat target;
    if (std::regex_match(path, kDescriptorName) ||
        (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) &&
         !S_ISDIR(target.st_mode))) {
      return;
    }
  } else if (!S_ISREG(here.st_mode)) {
    return;
  }
  fail(kExitUsage, "'" + path + "' exists; give --force to replace it");
}

}  // namespace corvane::cli
