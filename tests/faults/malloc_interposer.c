/* SPDX-License-Identifier: Apache-2.0 */
/* The allocator of the allocation-failure test: glibc's own allocator behind
 * a counter. glibc routes its internal allocations (fopen, strdup, ...)
 * through these symbols too. */
#include "malloc_interposer.h"

#include <errno.h>
#include <stddef.h>
#include <unistd.h>

/* The __libc_ entry points reach glibc's allocator directly; calling malloc by name from the
   definitions below would come straight back to them. */
extern void *__libc_malloc(size_t n);
extern void *__libc_calloc(size_t count, size_t n);
extern void *__libc_realloc(void *p, size_t n);
extern void *__libc_memalign(size_t alignment, size_t n);
extern void __libc_free(void *p);

/* Kept whether or not a failure is armed, so a leak shows as the difference between two readings. */
static long live_blocks;
static long attempts;
static long fail_at;
static int armed;
static void *failed_caller;

/* True when this attempt is the one to fail. */
static int fail_this_one(void *caller) {
  if (!armed) {
    return 0;
  }
  /* The add returns the new count, so with fail_at 3 the third attempt fails and the fourth goes
     through. The count starts at 1 here, so a fail_at of 0 matches no attempt. */
  if (__atomic_add_fetch(&attempts, 1, __ATOMIC_RELAXED) != fail_at) {
    return 0;
  }
  failed_caller = caller;
  errno = ENOMEM;
  return 1;
}

static void *counted(void *p) {
  if (p != NULL) {
    __atomic_add_fetch(&live_blocks, 1, __ATOMIC_RELAXED);
  }
  return p;
}

void interposer_arm(long n) {
  attempts = 0;
  fail_at = n;
  failed_caller = NULL;
  armed = 1;
}

/* After interposer_arm(0) the result is how many attempts the code made, and so the range of n
   that can fail one. */
long interposer_disarm(void) {
  armed = 0;
  return attempts;
}

void *interposer_failed_caller(void) { return failed_caller; }

long interposer_live_blocks(void) {
  return __atomic_load_n(&live_blocks, __ATOMIC_RELAXED);
}

/* The return address is taken here, not in fail_this_one, where it would point back into this
   function instead of its caller. */
void *malloc(size_t n) {
  if (fail_this_one(__builtin_return_address(0))) {
    return NULL;
  }
  return counted(__libc_malloc(n));
}

void *calloc(size_t count, size_t n) {
  if (fail_this_one(__builtin_return_address(0))) {
    return NULL;
  }
  return counted(__libc_calloc(count, n));
}

void *realloc(void *p, size_t n) {
  if (p == NULL) {
    if (fail_this_one(__builtin_return_address(0))) {
      return NULL;
    }
    return counted(__libc_realloc(NULL, n));
  }
  if (n == 0) {
    /* glibc frees the block and returns null. */
    __atomic_sub_fetch(&live_blocks, 1, __ATOMIC_RELAXED);
    return __libc_realloc(p, 0);
  }
  /* Failing before glibc sees p leaves the old block valid and still counted, as a failed realloc
     must. */
  if (fail_this_one(__builtin_return_address(0))) {
    return NULL;
  }
  /* One block replaces another, so live_blocks stays as it is. */
  return __libc_realloc(p, n);
}

void free(void *p) {
  if (p != NULL) {
    __atomic_sub_fetch(&live_blocks, 1, __ATOMIC_RELAXED);
  }
  __libc_free(p);
}

void *memalign(size_t alignment, size_t n) {
  if (fail_this_one(__builtin_return_address(0))) {
    return NULL;
  }
  return counted(__libc_memalign(alignment, n));
}

void *aligned_alloc(size_t alignment, size_t n) {
  if (fail_this_one(__builtin_return_address(0))) {
    return NULL;
  }
  return counted(__libc_memalign(alignment, n));
}

/* Reports failure through its result and leaves *out unwritten. */
int posix_memalign(void **out, size_t alignment, size_t n) {
  if (fail_this_one(__builtin_return_address(0))) {
    return ENOMEM;
  }
  void *p = counted(__libc_memalign(alignment, n));
  if (p == NULL) {
    return ENOMEM;
  }
  *out = p;
  return 0;
}

void *valloc(size_t n) {
  if (fail_this_one(__builtin_return_address(0))) {
    return NULL;
  }
  return counted(__libc_memalign((size_t)sysconf(_SC_PAGESIZE), n));
}
