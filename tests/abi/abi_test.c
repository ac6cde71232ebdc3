/* Calls every exported function from C99 through the shared object. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "corvane.h"

static int failures = 0;

#define CHECK(cond)                                               \
  do {                                                            \
    if (!(cond)) {                                                \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                 \
    }                                                             \
  } while (0)

int main(void) {
  static const uint8_t message[] = "a message from C";
  uint8_t public_key[CORVANE_PUBLIC_KEY_SIZE];
  uint8_t secret_key[CORVANE_SECRET_KEY_SIZE];
  uint8_t *envelope = NULL;
  uint64_t envelope_len = 0;
  uint8_t *plaintext = NULL;
  uint64_t plaintext_len = 0;
  corvane_envelope_header header;
  char *armored = NULL;
  uint8_t *dearmored = NULL;
  uint64_t dearmored_len = 0;

  CHECK(strcmp(corvane_version(), "1.0.0-FIPS203") == 0);
  CHECK(corvane_keygen(public_key, secret_key) == CORVANE_OK);
  CHECK(corvane_seal_envelope("c@example.org", "d@example.org", "from C",
                              message, sizeof message - 1, "pass", 1, 1,
                              &envelope, &envelope_len) == CORVANE_OK);
  CHECK(envelope_len == CORVANE_HEADER_SIZE + sizeof message - 1);
  CHECK(corvane_open_envelope(envelope, envelope_len, "pass", &header,
                              &plaintext, &plaintext_len) == CORVANE_OK);
  CHECK(plaintext_len == sizeof message - 1);
  CHECK(plaintext != NULL && memcmp(plaintext, message, sizeof message) == 0);
  CHECK(header.flags == (CORVANE_FLAG_PASSPHRASE | CORVANE_FLAG_USER));
  CHECK(header.expires_at == header.created_at + 3600);
  CHECK(corvane_armor(envelope, envelope_len, &armored) == CORVANE_OK);
  CHECK(armored != NULL &&
        strncmp(armored, "-----BEGIN CORVANE ENVELOPE-----\n", 33) == 0);
  CHECK(corvane_dearmor(armored, &dearmored, &dearmored_len) == CORVANE_OK);
  CHECK(dearmored_len == envelope_len);
  CHECK(dearmored != NULL && memcmp(dearmored, envelope, envelope_len) == 0);
  free(dearmored);
  free(armored);
  free(plaintext);
  free(envelope);
  return failures == 0 ? 0 : 1;
}
