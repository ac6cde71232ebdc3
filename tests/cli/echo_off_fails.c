/* SPDX-License-Identifier: Apache-2.0 */
/* Preloaded into the tool by a test: tcsetattr fails, as on a terminal
 * whose settings cannot be changed, or with ECHO_OFF_IGNORED set reports
 * success and changes nothing, which POSIX allows when it made only some
 * of the changes. */
#include <errno.h>
#include <stdlib.h>
#include <termios.h>

int tcsetattr(int fd, int actions, const struct termios *settings) {
  (void)fd;
  (void)actions;
  (void)settings;
  if (getenv("ECHO_OFF_IGNORED") != NULL) {
    return 0;
  }
  errno = EIO;
  return -1;
}
