// SPDX-License-Identifier: Apache-2.0
// The peer a caller could pick instead for small envelopes: libsodium's
// AES-256-GCM doing the round trip's job (one random draw per seal for the
// seed and the nonce, a hashed key on each side, the 760-byte header as
// additional data, one allocation per buffer), with the key hashed by
// SHA-256 as ours is, and by crypto_generichash (BLAKE2b), the hash
// libsodium recommends and its users would write.
#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "corvane.h"
#include "frontends/benchmark_sample.h"
#include "suite.h"

namespace corvane::bench {
namespace {

constexpr size_t kDrawLen = 32 + crypto_aead_aes256gcm_NPUBBYTES;
// What our key derivation hashes for the sample: 32 bytes of key material,
// the passphrase and a 36-byte label.
constexpr size_t kDigestInputLen = 32 + sizeof(kSamplePassphrase) - 1 + 36;
static_assert(crypto_aead_aes256gcm_KEYBYTES == crypto_hash_sha256_BYTES);

enum class KeyHash { kSha256, kBlake2b };

// The key input of one envelope: the seed, the passphrase and a label.
template <KeyHash Hash>
void hash_key(const uint8_t *seed, uint8_t *key) {
  uint8_t input[kDigestInputLen];
  std::memcpy(input, seed, 32);
  std::memcpy(input + 32, kSamplePassphrase, sizeof(kSamplePassphrase) - 1);
  std::memset(input + 32 + sizeof(kSamplePassphrase) - 1, 'L', 36);
  if constexpr (Hash == KeyHash::kSha256) {
    crypto_hash_sha256(key, input, sizeof input);
  } else {
    crypto_generichash(key, crypto_aead_aes256gcm_KEYBYTES, input, sizeof input,
                       nullptr, 0);
  }
  sodium_memzero(input, sizeof input);
}

template <KeyHash Hash>
bool round_trip() {
  uint8_t draw[kDrawLen];
  randombytes_buf(draw, sizeof draw);
  const uint8_t *nonce = draw + 32;

  auto *envelope = static_cast<uint8_t *>(
      std::malloc(CORVANE_HEADER_SIZE + kSampleMessageLen));
  if (envelope == nullptr) {
    return false;
  }
  // A header as ours has: a text, the seed and the nonce in their places.
  uint8_t *header = envelope;
  std::memset(header, 0, CORVANE_HEADER_SIZE);
  std::memcpy(header + offsetof(corvane_envelope_header, sender), kSampleSender,
              std::strlen(kSampleSender));
  std::memcpy(header + offsetof(corvane_envelope_header, ephemeral_block), draw,
              32);
  std::memcpy(header + offsetof(corvane_envelope_header, nonce), nonce,
              crypto_aead_aes256gcm_NPUBBYTES);
  uint8_t tag[crypto_aead_aes256gcm_ABYTES];
  uint8_t key[crypto_aead_aes256gcm_KEYBYTES];
  hash_key<Hash>(draw, key);
  uint8_t *ciphertext = envelope + CORVANE_HEADER_SIZE;
  bool ok =
      crypto_aead_aes256gcm_encrypt_detached(
          ciphertext, tag, nullptr,
          reinterpret_cast<const uint8_t *>(kSampleMessage), kSampleMessageLen,
          header, CORVANE_HEADER_SIZE, nullptr, nonce, key) == 0;
  sodium_memzero(key, sizeof key);
  sodium_memzero(draw, sizeof draw);

  hash_key<Hash>(header + offsetof(corvane_envelope_header, ephemeral_block),
                 key);
  auto *plaintext = static_cast<uint8_t *>(std::malloc(kSampleMessageLen + 1));
  ok = ok && plaintext != nullptr &&
       crypto_aead_aes256gcm_decrypt_detached(
           plaintext, nullptr, ciphertext, kSampleMessageLen, tag, header,
           CORVANE_HEADER_SIZE,
           header + offsetof(corvane_envelope_header, nonce), key) == 0;
  sodium_memzero(key, sizeof key);
  std::free(plaintext);
  std::free(envelope);
  return ok;
}

}  // namespace

bool sodium_available() {
  static const bool available =
      sodium_init() >= 0 && crypto_aead_aes256gcm_is_available() == 1;
  return available;
}

bool sodium_round_trip() { return round_trip<KeyHash::kSha256>(); }

bool sodium_blake2b_round_trip() { return round_trip<KeyHash::kBlake2b>(); }

}  // namespace corvane::bench
