/* SPDX-License-Identifier: Apache-2.0 */
/* A program as a user writes it: seals and opens on its main thread and on
 * a second one, and exits with the main thread's contexts still kept. Built
 * with LeakSanitizer by leak_check_test.sh, which expects no report. */
#include <pthread.h>
#include <stdlib.h>

#include "corvane.h"

static int round_trip(void) {
  const uint8_t message[] = "kept across calls";
  uint8_t *envelope = NULL;
  uint64_t envelope_len = 0;
  if (corvane_seal_envelope("a", "b", "c", message, sizeof message, "pass", 0,
                            0, &envelope, &envelope_len) != CORVANE_OK) {
    return 1;
  }
  uint8_t *opened = NULL;
  uint64_t opened_len = 0;
  const corvane_status status = corvane_open_envelope(
      envelope, envelope_len, "pass", NULL, &opened, &opened_len);
  free(envelope);
  free(opened);
  return status == CORVANE_OK && opened_len == sizeof message ? 0 : 1;
}

static void *on_thread(void *failed) {
  *(int *)failed = round_trip();
  return NULL;
}

int main(void) {
  int thread_failed = 1;
  pthread_t thread;
  if (round_trip() != 0 ||
      pthread_create(&thread, NULL, on_thread, &thread_failed) != 0 ||
      pthread_join(thread, NULL) != 0) {
    return 1;
  }
  return thread_failed;
}
