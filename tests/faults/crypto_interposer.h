// SPDX-License-Identifier: Apache-2.0
// Stand-ins for the libcrypto calls the envelope makes: RAND_bytes,
// OPENSSL_cleanse, and the provider's AES-256-GCM and SHA-256 functions,
// which the library takes from OSSL_PROVIDER_query_operation. Linked into a
// test executable together with the library's objects, they take the place
// of libcrypto's own for every call the library makes: each records what it
// was given, can be made to fail, and otherwise calls through to libcrypto.
#ifndef CORVANE_TESTS_FAULTS_CRYPTO_INTERPOSER_H_
#define CORVANE_TESTS_FAULTS_CRYPTO_INTERPOSER_H_

#include <cstddef>
#include <vector>

namespace corvane::test {

enum class Dep {
  kRandBytes,
  kDigest,
  kCipherCtxNew,
  kEncryptInit,
  kEncryptUpdate,
  kEncryptFinal,
  kDecryptInit,
  kDecryptUpdate,
  kDecryptFinal,
  kCipherCtxCtrl,
};
inline constexpr int kDepCount = 10;
const char *dep_name(Dep dep);

// A buffer the library handed to libcrypto, or wiped.
struct CryptoEvent {
  enum Kind {
    kRandomOut,     // RAND_bytes output
    kDigestIn,      // digest input (the key-derivation scratch)
    kDigestOut,     // digest output (the key)
    kCipherKey,     // key given to a cipher start
    kPlaintextIn,   // encryption input (not recorded)
    kPlaintextOut,  // decryption output
    kCleanse,       // OPENSSL_cleanse
  };
  Kind kind;
  const void *p;
  size_t len;
};

// From now on the n-th call the library makes to `dep` fails (n = 0: none
// does); forgets the calls and events seen so far.
void fail_nth_call(Dep dep, int n);
// Calls the library made to `dep` since the last fail_nth_call.
int library_calls(Dep dep);
// Events since the last fail_nth_call, oldest first.
const std::vector<CryptoEvent> &crypto_events();

}  // namespace corvane::test

#endif  // CORVANE_TESTS_FAULTS_CRYPTO_INTERPOSER_H_
