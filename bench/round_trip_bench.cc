// SPDX-License-Identifier: Apache-2.0
// The round trip of corvane_benchmark's sample message, once on one thread
// and then on 1, 2, 4, 15 and all cores at once, each beside its primitives
// floor and libsodium's AES-256-GCM doing the same job (its key hashed with
// SHA-256, and with BLAKE2b).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "corvane.h"
#include "floors.h"
#include "frontends/benchmark_sample.h"
#include "suite.h"

namespace corvane::bench {
namespace {

constexpr int kSeedLen = 32;
constexpr int kNonceLen = 12;
constexpr int kKeyLen = 32;
// What the key derivation hashes for the sample: 32 bytes of key material,
// the passphrase and a 36-byte label.
constexpr size_t kDigestInputLen = 32 + sizeof(kSamplePassphrase) - 1 + 36;

corvane_status seal_sample(uint8_t **envelope, uint64_t *envelope_len) {
  return corvane_seal_envelope(
      kSampleSender, kSampleRecipient, kSampleSubject,
      reinterpret_cast<const uint8_t *>(kSampleMessage), kSampleMessageLen,
      kSamplePassphrase, kSampleExpiryHours, kSampleUserFlag, envelope,
      envelope_len);
}

// Seals and opens the sample once, exactly as corvane_benchmark's rounds do.
bool our_round_trip() {
  uint8_t *envelope = nullptr;
  uint64_t envelope_len = 0;
  if (seal_sample(&envelope, &envelope_len) != CORVANE_OK) {
    return false;
  }
  corvane_envelope_header header;
  uint8_t *plaintext = nullptr;
  uint64_t plaintext_len = 0;
  const bool opened =
      corvane_open_envelope(envelope, envelope_len, kSamplePassphrase, &header,
                            &plaintext, &plaintext_len) == CORVANE_OK &&
      plaintext_len == kSampleMessageLen;
  std::free(plaintext);
  std::free(envelope);
  return opened;
}

// The fixed inputs of the floor: a real sample header as additional data and
// a digest input of the size the key derivation hashes.
struct FloorInputs {
  uint8_t aad[CORVANE_AAD_SIZE];
  uint8_t digest_input[kDigestInputLen];
};

const FloorInputs &floor_inputs() {
  static const FloorInputs inputs = [] {
    FloorInputs in{};
    uint8_t *envelope = nullptr;
    uint64_t envelope_len = 0;
    if (seal_sample(&envelope, &envelope_len) == CORVANE_OK) {
      std::memcpy(in.aad, envelope, sizeof in.aad);
      std::memcpy(in.digest_input,
                  envelope + offsetof(corvane_envelope_header, ephemeral_block),
                  32);
      std::free(envelope);
    }
    std::memcpy(in.digest_input + 32, kSamplePassphrase,
                sizeof(kSamplePassphrase) - 1);
    std::memset(in.digest_input + 32 + sizeof(kSamplePassphrase) - 1, 'L', 36);
    return in;
  }();
  return inputs;
}

// The least any round trip of the sample has to do: the random draws (32
// bytes of seed, then 12 of nonce), two SHA-256 of the same input, and two
// AES-256-GCM passes over 732 bytes of additional data and 91 of message, one
// context each, with the algorithms fetched once and one allocation per
// buffer. Nothing else.
bool floor_round_trip() {
  const FloorInputs &in = floor_inputs();
  const EVP_MD *sha = floor_sha256();
  uint8_t seed[kSeedLen];
  uint8_t nonce[kNonceLen];
  if (RAND_bytes(seed, kSeedLen) != 1 || RAND_bytes(nonce, kNonceLen) != 1) {
    return false;
  }
  benchmark::DoNotOptimize(seed);

  uint8_t seal_key[kKeyLen];
  if (EVP_Digest(in.digest_input, sizeof in.digest_input, seal_key, nullptr,
                 sha, nullptr) != 1) {
    return false;
  }
  auto *envelope = static_cast<uint8_t *>(
      std::malloc(CORVANE_HEADER_SIZE + kSampleMessageLen));
  uint8_t *tag = envelope + offsetof(corvane_envelope_header, tag);
  uint8_t *ciphertext = envelope + CORVANE_HEADER_SIZE;
  bool ok = gcm_encrypt(seal_key, nonce, in.aad, CORVANE_AAD_SIZE,
                        reinterpret_cast<const uint8_t *>(kSampleMessage),
                        kSampleMessageLen, ciphertext, tag);

  uint8_t open_key[kKeyLen];
  ok = ok && EVP_Digest(in.digest_input, sizeof in.digest_input, open_key,
                        nullptr, sha, nullptr) == 1;
  auto *plaintext = static_cast<uint8_t *>(std::malloc(kSampleMessageLen));
  ok = ok && gcm_decrypt(open_key, nonce, in.aad, CORVANE_AAD_SIZE, ciphertext,
                         kSampleMessageLen, plaintext, tag);
  std::free(plaintext);
  std::free(envelope);
  return ok;
}

template <bool (*RoundTrip)()>
void run_round_trips(benchmark::State &state) {
  if ((RoundTrip == sodium_round_trip ||
       RoundTrip == sodium_blake2b_round_trip) &&
      !sodium_available()) {
    state.SkipWithError("libsodium's AES-256-GCM needs AES-NI");
    return;
  }
  for (auto _ : state) {
    if (!RoundTrip()) {
      state.SkipWithError("a round trip failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

void register_round_trip_benchmarks() {
  floor_inputs();
  measured(benchmark::RegisterBenchmark("round_trip/ours",
                                        run_round_trips<our_round_trip>));
  measured(benchmark::RegisterBenchmark("round_trip/floor",
                                        run_round_trips<floor_round_trip>));
  measured(benchmark::RegisterBenchmark("round_trip/sodium",
                                        run_round_trips<sodium_round_trip>));
  measured(benchmark::RegisterBenchmark(
      "round_trip/sodium_blake2b", run_round_trips<sodium_blake2b_round_trip>));

  // 1, 2, 4, 15 (the peer comparison's count) and all cores, as far as the
  // machine has them.
  const int cores =
      std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  std::vector<int> counts;
  for (int n : {1, 2, 4, 15}) {
    if (n < cores) {
      counts.push_back(n);
    }
  }
  counts.push_back(cores);
  struct Family {
    const char *name;
    void (*run)(benchmark::State &);
  };
  for (const Family &family :
       {Family{"threads/ours", run_round_trips<our_round_trip>},
        Family{"threads/floor", run_round_trips<floor_round_trip>},
        Family{"threads/sodium", run_round_trips<sodium_round_trip>},
        Family{"threads/sodium_blake2b",
               run_round_trips<sodium_blake2b_round_trip>}}) {
    auto *b = measured(benchmark::RegisterBenchmark(family.name, family.run));
    for (int n : counts) {
      b->Threads(n);
    }
  }
}

}  // namespace corvane::bench
