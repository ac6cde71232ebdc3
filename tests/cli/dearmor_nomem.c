/* SPDX-License-Identifier: Apache-2.0 */
/* Preloaded into the tool by a test: the allocation of exactly
 * NOMEM_AT_SIZE bytes fails, as the decoding of a large armored block may
 * when memory is short. The engine is built into the tool, so its own
 * functions cannot be replaced; the allocator they call can. */
#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): glibc asks for it
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

void *malloc(size_t n) {
  static void *(*real)(size_t) = NULL;
  if (real == NULL) {
    real = (void *(*)(size_t))dlsym(RTLD_NEXT, "malloc");
  }
  const char *at = getenv("NOMEM_AT_SIZE");
  if (at != NULL && n == (size_t)strtoull(at, NULL, 10)) {
    errno = ENOMEM;
    return NULL;
  }
  return real(n);
}
