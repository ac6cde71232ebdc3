// SPDX-License-Identifier: Apache-2.0
// The command-line steps every command shares.
#include "command_support.h"

#include <sys/stat.h>

#include <cstdio>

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

Existing refuse_replacing(const Args &args, const std::string &path) {
  if (args.has("force") || path == "-") {
    return Existing::kReplace;
  }
  struct stat here;
  struct stat target;
  // Nothing there, or a device, fifo or socket: nothing to lose. A
  // directory is the output's to refuse, with its own words.
  if (lstat(path.c_str(), &here) != 0 ||
      (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode))) {
    return Existing::kKeep;
  }
  fail(kExitUsage, "'" + path + "' exists; give --force to replace it");
}

}  // namespace corvane::cli
