// SPDX-License-Identifier: Apache-2.0
// openat2 and O_TMPFILE refused on request: the library's objects are linked
// into the test executables, so their calls reach these first.
#include "planted_calls.h"

#include <fcntl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdarg>

namespace corvane::test {
int g_no_openat2 = 0;
bool g_refuse_tmpfile = false;
}  // namespace corvane::test

extern "C" long syscall(long number, ...) {
  static const auto real =
      corvane::test::next_definition<long (*)(long, ...)>("syscall");
  va_list args;
  va_start(args, number);
  long a[6];
  for (long &arg : a) {
    arg = va_arg(args, long);
  }
  va_end(args);
  if (number == SYS_openat2 && corvane::test::g_no_openat2 != 0) {
    errno = corvane::test::g_no_openat2;
    return -1;
  }
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

extern "C" int openat(int dir_fd, const char *path, int flags, ...) {
  static const auto real =
      corvane::test::next_definition<corvane::test::OpenatFn>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode =
      (flags & (O_CREAT | __O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
  va_end(args);
  if (corvane::test::g_refuse_tmpfile && (flags & __O_TMPFILE) == __O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return corvane::test::planted_openat(real, dir_fd, path, flags, mode);
}
