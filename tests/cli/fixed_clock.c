/* SPDX-License-Identifier: Apache-2.0 */
/* Preloaded into the tool by a test: time() reads the second from
 * FIXED_TIME, so that a case can stand on an envelope's expiry second. */
#include <stdlib.h>
#include <time.h>

time_t time(time_t *out) {
  const char *text = getenv("FIXED_TIME");
  const time_t now = text == NULL ? 0 : (time_t)strtoll(text, NULL, 10);
  if (out != NULL) {
    *out = now;
  }
  return now;
}
