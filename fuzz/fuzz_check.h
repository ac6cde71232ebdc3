// SPDX-License-Identifier: Apache-2.0
// Invariant checks for the fuzz targets: a broken invariant aborts, which
// libFuzzer and the corpus replay both report as a finding.
#ifndef CORVANE_FUZZ_FUZZ_CHECK_H_
#define CORVANE_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                    \
  do {                                                                      \
    if (!(cond)) {                                                          \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                   #cond);                                                  \
      std::abort();                                                         \
    }                                                                       \
  } while (0)

#endif  // CORVANE_FUZZ_FUZZ_CHECK_H_
