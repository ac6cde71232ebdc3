/* SPDX-License-Identifier: Apache-2.0 */
/* Calls every exported function from C99 through the shared object. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "corvane.h"
#include "exports.h" /* CORVANE_EACH_EXPORT, from cmake/exports.txt */

/* Drives the library from C in one pass: a key pair, then a chain in memory where seal, open,
   armor and dearmor work on buffers made by earlier steps, then seal and open through files, a
   benchmark and the export table. CHECK counts a failed condition here and carries on, and main
   turns the count into the exit status. */
static int failures = 0;

/* The condition is evaluated once, so a library call with side effects can stand inside it. */
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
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
  /* The status values are fixed; each has its own words. */
  CHECK(CORVANE_OK == 0 && CORVANE_ERR_IO == -1 && CORVANE_ERR_CRYPTO == -2 &&
        CORVANE_ERR_KEYGEN == -3 && CORVANE_ERR_EXPIRED == -4 &&
        CORVANE_ERR_NOMEM == -5 && CORVANE_ERR_INVALID == -6 &&
        CORVANE_ERR_ALGORITHM == -7);
  {
    corvane_status status;
    for (status = CORVANE_ERR_ALGORITHM; status <= CORVANE_OK; ++status) {
      CHECK(strcmp(corvane_status_text(status), "unknown status") != 0);
    }
    CHECK(strcmp(corvane_status_text(CORVANE_ERR_ALGORITHM - 1),
                 "unknown status") == 0);
  }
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

  /* The file functions, on fixed names in the working directory. */
  {
    FILE *f = fopen("abi_test.message", "wb");
    char opened[sizeof message];
    CHECK(f != NULL &&
          fwrite(message, 1, sizeof message - 1, f) == sizeof message - 1);
    CHECK(f != NULL && fclose(f) == 0);
    CHECK(corvane_seal_file("c@example.org", "d@example.org", "from C",
                            "abi_test.message", "pass", 0, 0,
                            "abi_test.envelope") == CORVANE_OK);
    CHECK(corvane_open_file("abi_test.envelope", "pass", "abi_test.opened",
                            &header) == CORVANE_OK);
    f = fopen("abi_test.opened", "rb");
    CHECK(f != NULL &&
          fread(opened, 1, sizeof opened, f) == sizeof message - 1);
    CHECK(memcmp(opened, message, sizeof message - 1) == 0);
    if (f != NULL) {
      fclose(f);
    }
    remove("abi_test.message");
    remove("abi_test.envelope");
    remove("abi_test.opened");
  }
  CHECK(corvane_benchmark(10) > 0);

  /* Every name of the export list is declared by the header (or this does
   * not compile) and resolves in the shared object (or this does not link). */
  {
#define ADDRESS_OF(name) (void (*)(void))(name),
    void (*const exported[])(void) = {CORVANE_EACH_EXPORT(ADDRESS_OF)};
#undef ADDRESS_OF
    size_t i;
    for (i = 0; i < sizeof exported / sizeof exported[0]; ++i) {
      CHECK(exported[i] != NULL);
    }
  }
  return failures == 0 ? 0 : 1;
}
