// SPDX-License-Identifier: Apache-2.0
// openat2 refused on request: the library's objects are linked into the test
// executables, so its syscall(SYS_openat2, ...) reaches this first.
#include "planted_calls.h"

#include <sys/syscall.h>

#include <cerrno>
#include <cstdarg>

namespace corvane::test {
int g_no_openat2 = 0;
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
