/* SPDX-License-Identifier: Apache-2.0 */
/* Seals a message with a passphrase, shows the header fields, wraps the
 * envelope as armored text and unwraps it, and opens it again, using nothing
 * but the public API. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "corvane.h"

/* The envelope from the one seal call feeds every later step: it is opened for its header and
   message, armored and dearmored for a byte comparison, then tried with a passphrase that must
   fail. Exit status 0 needs both a matching comparison and a refusal with CORVANE_ERR_CRYPTO; an
   earlier failing call returns 1 after freeing what is held. Header times print in UTC, with zero
   shown as never. */
static void show_time(const char *label, uint64_t seconds) {
  char text[32] = "never";
  if (seconds != 0) {
    time_t t = (time_t)seconds;
    struct tm tm;
    gmtime_r(&t, &tm);
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  }
  printf("  %-11s %s\n", label, text);
}

int main(void) {
  static const char message[] = "Meet at the north gate at nine.";
  const char *passphrase = "a long passphrase nobody will guess";
  uint8_t *envelope = NULL;
  uint64_t envelope_len = 0;
  /* The 24 is hours until expiry. The 31 message bytes after a 760-byte header give 791. */
  corvane_status rc =
      corvane_seal_envelope("alice@example.org", "bob@example.org", "tonight",
                            (const uint8_t *)message, strlen(message),
                            passphrase, 24, 0, &envelope, &envelope_len);
  if (rc != CORVANE_OK) {
    fprintf(stderr, "seal failed: status %d\n", (int)rc);
    return 1;
  }
  printf("corvane %s sealed %zu message bytes into a %llu-byte envelope\n",
         corvane_version(), strlen(message), (unsigned long long)envelope_len);

  corvane_envelope_header header;
  uint8_t *plaintext = NULL;
  uint64_t plaintext_len = 0;
  rc = corvane_open_envelope(envelope, envelope_len, passphrase, &header,
                             &plaintext, &plaintext_len);
  if (rc != CORVANE_OK) {
    fprintf(stderr, "open failed: status %d\n", (int)rc);
    free(envelope);
    return 1;
  }
  printf("header:\n");
  printf("  %-11s %s\n", "sender", header.sender);
  printf("  %-11s %s\n", "recipient", header.recipient);
  printf("  %-11s %s\n", "subject", header.subject);
  show_time("created", header.created_at);
  show_time("expires", header.expires_at);
  /* No space follows the label because each flag word brings its own. */
  printf("  %-11s%s%s\n", "flags",
         (header.flags & CORVANE_FLAG_PASSPHRASE) ? " passphrase" : "",
         (header.flags & CORVANE_FLAG_USER) ? " user" : "");
  printf("  %-11s %u bytes\n", "message", (unsigned)header.ciphertext_len);
  /* Printing with %s relies on the uncounted zero byte the library puts after the message. */
  printf("opened: %s\n", (const char *)plaintext);

  char *armored = NULL;
  uint8_t *unwrapped = NULL;
  uint64_t unwrapped_len = 0;
  /* Dearmoring runs only once armored is set; a failure leaves unwrapped null, so only armored
     needs freeing here. */
  if (corvane_armor(envelope, envelope_len, &armored) != CORVANE_OK ||
      corvane_dearmor(armored, &unwrapped, &unwrapped_len) != CORVANE_OK) {
    fprintf(stderr, "armor failed\n");
    free(armored);
    free(plaintext);
    free(envelope);
    return 1;
  }
  /* Comparing lengths first keeps memcmp inside both buffers. */
  const int same = unwrapped_len == envelope_len &&
                   memcmp(unwrapped, envelope, envelope_len) == 0;
  printf("armored:\n%s", armored);
  printf("dearmored: %s\n", same ? "the same envelope bytes" : "DIFFERENT");
  free(unwrapped);
  free(armored);

  /* A refused open leaves plaintext pointing at the first message, which is freed below. */
  rc = corvane_open_envelope(envelope, envelope_len, "a wrong guess", NULL,
                             &plaintext, &plaintext_len);
  printf("with a wrong passphrase: %s\n",
         rc == CORVANE_ERR_CRYPTO ? "refused" : "UNEXPECTED");
  free(plaintext);
  free(envelope);
  return rc == CORVANE_ERR_CRYPTO && same ? 0 : 1;
}
