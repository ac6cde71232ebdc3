/* SPDX-License-Identifier: Apache-2.0 */
/* A program outside the project: it seals and opens a message through the
 * installed header and library only. */
#include <corvane.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Exercises an installed copy of the library end to end, sealing a fixed text under a passphrase,
   opening the result and comparing the two, with exit status 0 only when they match. */
int main(void) {
  static const char message[] = "installed and linked";
  uint8_t *envelope = NULL;
  uint64_t envelope_len = 0;
  uint8_t *opened = NULL;
  uint64_t opened_len = 0;
  if (corvane_seal_envelope("a@example.org", "b@example.org", "check",
                            (const uint8_t *)message, strlen(message), "pass",
                            0, 0, &envelope, &envelope_len) != CORVANE_OK) {
    fprintf(stderr, "consumer: sealing failed\n");
    return 1;
  }
  corvane_status status = corvane_open_envelope(envelope, envelope_len, "pass",
                                                NULL, &opened, &opened_len);
  free(envelope);
  /* The order of the tests matters: the bytes are compared only after opening succeeded and the
     lengths agree, so memcmp reads no more than strlen(message) bytes of either buffer. */
  if (status != CORVANE_OK || opened_len != strlen(message) ||
      memcmp(opened, message, opened_len) != 0) {
    fprintf(stderr, "consumer: opening failed (status %d)\n", (int)status);
    free(opened);
    return 1;
  }
  free(opened);
  printf("consumer: corvane %s sealed and opened a message\n",
         corvane_version());
  return 0;
}
