/* SPDX-License-Identifier: Apache-2.0 */
/* Preloaded into the tool by a test: every tcsetattr fails, as on a
 * terminal whose settings cannot be changed. */
#include <errno.h>
#include <termios.h>

int tcsetattr(int fd, int actions, const struct termios *settings) {
  (void)fd;
  (void)actions;
  (void)settings;
  errno = EIO;
  return -1;
}
