// SPDX-License-Identifier: Apache-2.0
// What the file tests share of the faults they plant in system calls: the
// next definition of a call, openat2 refused as on a kernel without it, and
// O_TMPFILE refused as on a file system without unnamed files.
#ifndef CORVANE_TESTS_FRONTENDS_PLANTED_CALLS_H_
#define CORVANE_TESTS_FRONTENDS_PLANTED_CALLS_H_

#include <dlfcn.h>
#include <sys/types.h>

namespace corvane::test {

// The definition a planted call forwards to.
template <typename Fn>
Fn next_definition(const char *name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The errno of openat2, as on a kernel without it (ENOSYS) or a seccomp
// filter refusing it (EPERM); 0: the call is made.
extern int g_no_openat2;

// O_TMPFILE fails (EOPNOTSUPP), as on a file system without unnamed files.
extern bool g_refuse_tmpfile;

using OpenatFn = int (*)(int, const char *, int, ...);

// Each test executable's own faults in openat, given every open that the
// O_TMPFILE refusal let through; `real` makes the call itself.
int planted_openat(OpenatFn real, int dir_fd, const char *path, int flags,
                   mode_t mode);

}  // namespace corvane::test

#endif  // CORVANE_TESTS_FRONTENDS_PLANTED_CALLS_H_
