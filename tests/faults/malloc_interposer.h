// SPDX-License-Identifier: Apache-2.0
/* Counts the process's heap allocations and fails a chosen one. Linked into
 * a test executable, these definitions of malloc, calloc, realloc, free and
 * the aligned variants take the place of libc's for the whole process,
 * libcrypto's allocations included. */
#ifndef CORVANE_TESTS_FAULTS_MALLOC_INTERPOSER_H_
#define CORVANE_TESTS_FAULTS_MALLOC_INTERPOSER_H_

#ifdef __cplusplus
extern "C" {
#endif

/* Starts counting allocation attempts; the `fail_at`-th one from now returns
 * null with errno ENOMEM (0: none fails). */
void interposer_arm(long fail_at);
/* Stops counting; returns the number of attempts since interposer_arm. */
long interposer_disarm(void);
/* Return address of the failed allocation, or null if none failed. */
void *interposer_failed_caller(void);
/* Blocks handed out and not yet freed. */
long interposer_live_blocks(void);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_TESTS_FAULTS_MALLOC_INTERPOSER_H_ */
