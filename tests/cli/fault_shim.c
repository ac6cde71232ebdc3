/* SPDX-License-Identifier: Apache-2.0 */
/* Preloaded into the tool (LD_PRELOAD=$SHIM) to make it meet what a test
 * cannot arrange from outside, and to record what it did. Read from the
 * environment:
 *   SHIM_NO_TMPFILE=1       opening a file without a name (O_TMPFILE) fails
 *                           as on a file system that has none
 *   SHIM_SIGNAL=NAME        the signal (USR1, PIPE, RTMIN+1, or a number)
 *   SHIM_SIGNAL_AT=WHEN     raised by the tool itself at "file-write" (right
 *                           after its first write or pwrite to a regular
 *                           file) or
 *                           "tty-read" (as it reads from a terminal)
 *   SHIM_PLANT=FROM:TO      FROM is renamed over TO just before the tool
 *                           first opens TO, or a /proc/self/fd/ name, for
 *                           writing
 *   SHIM_READ_FAIL_AFTER=N  reads from regular files fail with EIO once
 *                           they have returned N bytes
 *   SHIM_FLIP_UNNAMED=1     every pread from a file without a name (the
 *                           spool) gives its first byte flipped, as a
 *                           spool on storage someone else changes
 *   SHIM_SYNC_LOG=FILE      appends "fsync file", "fsync dir", "link" and
 *                           "rename" lines, one for each such call that
 *                           succeeded */
#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): glibc asks for it
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define REAL(name) ((__typeof__(&(name)))dlsym(RTLD_NEXT, #name))

static void log_line(const char *variable, const char *line) {
  const char *path = getenv(variable);
  if (path == NULL) {
    return;
  }
  const int saved = errno;
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, path,
                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    syscall(SYS_write, fd, line, strlen(line));
    syscall(SYS_write, fd, "\n", 1);
    syscall(SYS_close, fd);
  }
  errno = saved;
}

static int signal_named(const char *name) {
  if (name[0] >= '0' && name[0] <= '9') {
    return atoi(name);
  }
  if (strncmp(name, "RTMIN", 5) == 0) {
    return SIGRTMIN + (name[5] == '+' ? atoi(name + 6) : 0);
  }
  for (int sig = 1; sig < SIGRTMIN; ++sig) {
    const char *abbrev = sigabbrev_np(sig);
    if (abbrev != NULL && strcmp(abbrev, name) == 0) {
      return sig;
    }
  }
  return 0;
}

/* Raises the chosen signal if `when` is the moment chosen, once. */
static void maybe_raise(const char *when) {
  static int raised = 0;
  const char *at = getenv("SHIM_SIGNAL_AT");
  const char *name = getenv("SHIM_SIGNAL");
  if (raised || at == NULL || name == NULL || strcmp(at, when) != 0) {
    return;
  }
  raised = 1;
  raise(signal_named(name));
}

static int refused_tmpfile(int flags) {
  if ((flags & O_TMPFILE) == O_TMPFILE && getenv("SHIM_NO_TMPFILE") != NULL) {
    errno = EOPNOTSUPP;
    return 1;
  }
  return 0;
}

static mode_t mode_argument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? (mode_t)va_arg(args, int)
             : 0;
}

/* SHIM_PLANT=FROM:TO: before the first open for writing of TO (or of a
 * /proc/self/fd/ name, which reopens a file the tool holds), FROM is renamed
 * over TO, as another user would plant a file between the tool's look at a
 * name and its open. */
static void maybe_plant(const char *path, int flags) {
  static int planted = 0;
  const char *plant = getenv("SHIM_PLANT");
  const char *colon = plant != NULL ? strchr(plant, ':') : NULL;
  if (planted || colon == NULL || (flags & O_ACCMODE) != O_WRONLY ||
      (strcmp(colon + 1, path) != 0 &&
       strncmp(path, "/proc/self/fd/", 14) != 0)) {
    return;
  }
  planted = 1;
  char from[4096];
  const size_t len = (size_t)(colon - plant);
  if (len < sizeof from) {
    memcpy(from, plant, len);
    from[len] = '\0';
    rename(from, colon + 1);
  }
}

int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  maybe_plant(path, flags);
  return refused_tmpfile(flags) ? -1 : REAL(open)(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return refused_tmpfile(flags) ? -1 : REAL(open64)(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return refused_tmpfile(flags) ? -1 : REAL(openat)(dir, path, flags, mode);
}

ssize_t write(int fd, const void *bytes, size_t len) {
  const ssize_t n = REAL(write)(fd, bytes, len);
  struct stat st;
  if (n > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    maybe_raise("file-write");
  }
  return n;
}

ssize_t pwrite(int fd, const void *bytes, size_t len, off_t offset) {
  const ssize_t n = REAL(pwrite)(fd, bytes, len, offset);
  struct stat st;
  if (n > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    maybe_raise("file-write");
  }
  return n;
}

ssize_t read(int fd, void *bytes, size_t len) {
  if (isatty(fd)) {
    maybe_raise("tty-read");
  }
  static unsigned long long from_files = 0;
  const char *limit = getenv("SHIM_READ_FAIL_AFTER");
  struct stat st;
  if (limit != NULL && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (from_files >= strtoull(limit, NULL, 10)) {
      errno = EIO;
      return -1;
    }
    const ssize_t n = REAL(read)(fd, bytes, len);
    from_files += n > 0 ? (unsigned long long)n : 0;
    return n;
  }
  return REAL(read)(fd, bytes, len);
}

ssize_t pread(int fd, void *bytes, size_t len, off_t offset) {
  const ssize_t n = REAL(pread)(fd, bytes, len, offset);
  struct stat st;
  if (n > 0 && getenv("SHIM_FLIP_UNNAMED") != NULL && fstat(fd, &st) == 0 &&
      S_ISREG(st.st_mode) && st.st_nlink == 0) {
    ((unsigned char *)bytes)[0] ^= 1;
  }
  return n;
}

/* Logs `what` when `result` says the call succeeded; returns `result`. */
static int logged(int result, const char *what) {
  if (result == 0) {
    log_line("SHIM_SYNC_LOG", what);
  }
  return result;
}

static const char *sync_kind(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "fsync dir"
                                                    : "fsync file";
}

int fsync(int fd) { return logged(REAL(fsync)(fd), sync_kind(fd)); }

int fdatasync(int fd) { return logged(REAL(fdatasync)(fd), sync_kind(fd)); }

int rename(const char *from, const char *to) {
  return logged(REAL(rename)(from, to), "rename");
}

int renameat(int from_dir, const char *from, int to_dir, const char *to) {
  return logged(REAL(renameat)(from_dir, from, to_dir, to), "rename");
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to,
              unsigned int flags) {
  return logged(REAL(renameat2)(from_dir, from, to_dir, to, flags), "rename");
}

int link(const char *from, const char *to) {
  return logged(REAL(link)(from, to), "link");
}

int linkat(int from_dir, const char *from, int to_dir, const char *to,
           int flags) {
  return logged(REAL(linkat)(from_dir, from, to_dir, to, flags), "link");
}
