/* SPDX-License-Identifier: Apache-2.0 */
/* Preloaded into the tool by a test: a file that another program rewrites
 * while the tool reads it. Each pread() of FLIP_FILE that covers offset
 * FLIP_AT, after the first, first writes there the other of the bytes
 * FLIP_A and FLIP_B (the file starts with FLIP_A), so that no two reads of
 * that byte see the same file. */
#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): glibc asks for it
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int covering_reads;

static int is_flipped_file(int fd) {
  const char *path = getenv("FLIP_FILE");
  char link[64];
  char target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (path == NULL || n <= 0) {
    return 0;
  }
  target[n] = '\0';
  return strcmp(target, path) == 0;
}

static void flip_before(int fd, off_t offset, size_t len) {
  const char *at_text = getenv("FLIP_AT");
  const char *a = getenv("FLIP_A");
  const char *b = getenv("FLIP_B");
  if (at_text == NULL || a == NULL || b == NULL || !is_flipped_file(fd)) {
    return;
  }
  const off_t at = (off_t)strtoll(at_text, NULL, 10);
  if (at < offset || (size_t)(at - offset) >= len || ++covering_reads == 1) {
    return;
  }
  const int out = open(getenv("FLIP_FILE"), O_WRONLY | O_CLOEXEC);
  if (out >= 0) {
    const char *byte = covering_reads % 2 == 0 ? b : a;
    (void)!pwrite(out, byte, 1, at);
    close(out);
  }
}

ssize_t pread64(int fd, void *buf, size_t len, off_t offset) {
  static ssize_t (*real)(int, void *, size_t, off_t);
  if (real == NULL) {
    real = (ssize_t(*)(int, void *, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
  }
  flip_before(fd, offset, len);
  return real(fd, buf, len, offset);
}

ssize_t pread(int fd, void *buf, size_t len, off_t offset) {
  return pread64(fd, buf, len, offset);
}
