// SPDX-License-Identifier: Apache-2.0
// RUNNING_ON_VALGRIND, for a test too slow under valgrind to be worth it
// there; 0 where valgrind's header is not installed.
#ifndef CORVANE_TESTS_SUPPORT_UNDER_VALGRIND_H_
#define CORVANE_TESTS_SUPPORT_UNDER_VALGRIND_H_

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#endif  // CORVANE_TESTS_SUPPORT_UNDER_VALGRIND_H_
