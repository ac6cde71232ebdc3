// SPDX-License-Identifier: Apache-2.0
// What the file tests share of the faults they plant in system calls: the
// next definition of a call, and openat2 refused as on a kernel without it.
#ifndef CORVANE_TESTS_FRONTENDS_PLANTED_CALLS_H_
#define CORVANE_TESTS_FRONTENDS_PLANTED_CALLS_H_

#include <dlfcn.h>

namespace corvane::test {

// The definition a planted call forwards to.
template <typename Fn>
Fn next_definition(const char *name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The errno of openat2, as on a kernel without it (ENOSYS) or a seccomp
// filter refusing it (EPERM); 0: the call is made.
extern int g_no_openat2;

}  // namespace corvane::test

#endif  // CORVANE_TESTS_FRONTENDS_PLANTED_CALLS_H_
