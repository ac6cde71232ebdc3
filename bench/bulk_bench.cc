// SPDX-License-Identifier: Apache-2.0
// Large messages and armor: seal and open of 1 MiB and 64 MiB beside raw
// AES-256-GCM into a fresh buffer, and armor and dearmor of a 64 MiB
// envelope beside OpenSSL's base64 block functions over the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "corvane.h"
#include "floors.h"
#include "frontends/benchmark_sample.h"
#include "suite.h"

namespace corvane::bench {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kTagLen = 16;
// Every floor iteration uses this one key and nonce, so floor_open can decrypt the ciphertext that
// inputs_for prepared. If sealing and opening used different values, the tag check would fail.
// Bytes not listed are zero.
constexpr uint8_t kFloorKey[32] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr uint8_t kFloorNonce[12] = {9, 10, 11, 12};

// malloc leaves the memory unwritten, where a Bytes would zero all of it first and charge that
// pass to the floor. The result is null when memory runs out, which each caller checks, and the
// caller frees it.
uint8_t *fresh(size_t n) { return static_cast<uint8_t *>(std::malloc(n)); }

// Everything a size needs, made once per size and kept for the whole run.
struct Inputs {
  Bytes message;
  Bytes envelope;    // our envelope of `message`
  Bytes ciphertext;  // the floor's GCM of `message`, under `tag`
  uint8_t tag[kTagLen];
  std::string armored;  // corvane_armor of `envelope`; empty if unavailable
  std::string base64;   // EVP_EncodeBlock of `envelope`
};

// Copies the library's buffer into a Bytes and frees the original. A failed seal gives an empty
// result, which inputs_for tests for before it armors.
Bytes seal_bytes(const Bytes &message) {
  uint8_t *out = nullptr;
  uint64_t out_len = 0;
  Bytes envelope;
  if (corvane_seal_envelope(kSampleSender, kSampleRecipient, kSampleSubject,
                            message.data(), message.size(), kSamplePassphrase,
                            kSampleExpiryHours, kSampleUserFlag, &out,
                            &out_len) == CORVANE_OK) {
    envelope.assign(out, out + out_len);
    std::free(out);
  }
  return envelope;
}

// Builds the inputs on the first request for a size and returns the same object afterwards. The
// benchmarks call it ahead of their timed loop, so preparation is not counted. The cases ask for
// three sizes: 1 MiB, 64 MiB and 64 MiB less the header. References stay valid as the cache grows,
// since no entry is ever erased. The map has no lock, so calls must not overlap.
const Inputs &inputs_for(size_t message_len) {
  static std::map<size_t, std::unique_ptr<Inputs>> cache;
  std::unique_ptr<Inputs> &slot = cache[message_len];
  if (!slot) {
    slot = std::make_unique<Inputs>();
    Inputs &in = *slot;
    in.message = pattern_bytes(message_len);
    in.envelope = seal_bytes(in.message);
    in.ciphertext.resize(message_len);
    // The envelope's first CORVANE_AAD_SIZE bytes serve as additional data, so the envelope has to
    // be made before this. floor_open must pass the same bytes or the tag will not verify.
    if (!gcm_encrypt(kFloorKey, kFloorNonce, in.envelope.data(),
                     CORVANE_AAD_SIZE, in.message.data(),
                     static_cast<int>(message_len), in.ciphertext.data(),
                     in.tag)) {
      // An empty ciphertext marks the failure: floor_open then reports an error instead of
      // decrypting.
      in.ciphertext.clear();
    }
    char *text = nullptr;
    if (!in.envelope.empty() &&
        corvane_armor(in.envelope.data(), in.envelope.size(), &text) ==
            CORVANE_OK) {
      in.armored = text;
      std::free(text);
    }
    // Base64 turns each group of three bytes, the last one possibly short, into four characters: 4
    // bytes need 4 * ((4 + 2) / 3) = 8. EVP_EncodeBlock also writes a NUL after the text, which
    // lands on the string's own terminator.
    in.base64.resize(4 * ((in.envelope.size() + 2) / 3));
    EVP_EncodeBlock(reinterpret_cast<unsigned char *>(in.base64.data()),
                    in.envelope.data(), static_cast<int>(in.envelope.size()));
  }
  return *slot;
}

// Runs `step` once per iteration; a false result ends the benchmark with
// `what` as its error.
template <typename Step>
void run_steps(benchmark::State &state, size_t bytes, const char *what,
               Step step) {
  for (auto _ : state) {
    if (!step()) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError(what);
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void our_seal(benchmark::State &state, size_t n) {
  const Inputs &in = inputs_for(n);
  run_steps(state, n, "corvane_seal_envelope failed", [&] {
    uint8_t *envelope = nullptr;
    uint64_t envelope_len = 0;
    const corvane_status status = corvane_seal_envelope(
        kSampleSender, kSampleRecipient, kSampleSubject, in.message.data(), n,
        kSamplePassphrase, kSampleExpiryHours, kSampleUserFlag, &envelope,
        &envelope_len);
    // Freed inside the step, so releasing the output is part of the measured time, as it is for
    // the floor.
    std::free(envelope);
    return status == CORVANE_OK;
  });
}

void floor_seal(benchmark::State &state, size_t n) {
  const Inputs &in = inputs_for(n);
  run_steps(state, n, "AES-256-GCM failed", [&] {
    // A separate tag, because in.tag belongs to in.ciphertext and floor_open still has to verify
    // against it.
    uint8_t tag[kTagLen];
    uint8_t *out = fresh(n);
    const bool ok = out != nullptr &&
                    gcm_encrypt(kFloorKey, kFloorNonce, in.envelope.data(),
                                CORVANE_AAD_SIZE, in.message.data(),
                                static_cast<int>(n), out, tag);
    std::free(out);
    return ok;
  });
}

void our_open(benchmark::State &state, size_t n) {
  const Inputs &in = inputs_for(n);
  run_steps(state, n, "corvane_open_envelope failed", [&] {
    uint8_t *plaintext = nullptr;
    uint64_t plaintext_len = 0;
    const corvane_status status = corvane_open_envelope(
        in.envelope.data(), in.envelope.size(), kSamplePassphrase, nullptr,
        &plaintext, &plaintext_len);
    std::free(plaintext);
    // Only the length is compared with the message, so no pass over the plaintext is added to the
    // time.
    return status == CORVANE_OK && plaintext_len == n;
  });
}

void floor_open(benchmark::State &state, size_t n) {
  const Inputs &in = inputs_for(n);
  run_steps(state, n, "AES-256-GCM failed", [&] {
    uint8_t *out = fresh(n);
    const bool ok = out != nullptr && !in.ciphertext.empty() &&
                    gcm_decrypt(kFloorKey, kFloorNonce, in.envelope.data(),
                                CORVANE_AAD_SIZE, in.ciphertext.data(),
                                static_cast<int>(n), out, in.tag);
    std::free(out);
    return ok;
  });
}

void our_armor(benchmark::State &state, size_t n) {
  // Here n is the length of the envelope, not of the message: a message shorter by the header
  // gives an envelope of n bytes.
  const Inputs &in = inputs_for(n - CORVANE_HEADER_SIZE);
  run_steps(state, n, "corvane_armor failed", [&] {
    char *text = nullptr;
    const corvane_status status =
        corvane_armor(in.envelope.data(), in.envelope.size(), &text);
    std::free(text);
    return status == CORVANE_OK;
  });
}

void floor_armor(benchmark::State &state, size_t n) {
  const Inputs &in = inputs_for(n - CORVANE_HEADER_SIZE);
  run_steps(state, n, "EVP_EncodeBlock failed", [&] {
    // The extra byte holds the NUL that EVP_EncodeBlock appends. For 64 MiB, 67108864 bytes make
    // 22369622 groups, so 89478488 characters and one more byte.
    uint8_t *text = fresh(4 * ((n + 2) / 3) + 1);
    const bool ok = text != nullptr && EVP_EncodeBlock(text, in.envelope.data(),
                                                       static_cast<int>(n)) > 0;
    std::free(text);
    return ok;
  });
}

void our_dearmor(benchmark::State &state, size_t n) {
  const Inputs &in = inputs_for(n - CORVANE_HEADER_SIZE);
  // With no armored text there is nothing to decode. The ratio table in main.cc prints this
  // message in place of our time.
  if (in.armored.empty()) {
    state.SkipWithError("corvane_armor is not available");
    return;
  }
  run_steps(state, n, "corvane_dearmor failed", [&] {
    uint8_t *envelope = nullptr;
    uint64_t envelope_len = 0;
    const corvane_status status =
        corvane_dearmor(in.armored.c_str(), &envelope, &envelope_len);
    std::free(envelope);
    return status == CORVANE_OK && envelope_len == n;
  });
}

void floor_dearmor(benchmark::State &state, size_t n) {
  const Inputs &in = inputs_for(n - CORVANE_HEADER_SIZE);
  run_steps(state, n, "EVP_DecodeBlock failed", [&] {
    // EVP_DecodeBlock writes three bytes for every four characters and counts padding as zero
    // bytes. For 64 MiB that is 89478488 / 4 * 3 = 67108866, two more than the envelope, so the
    // result below is not compared with n.
    uint8_t *envelope = fresh(in.base64.size() / 4 * 3);
    const bool ok =
        envelope != nullptr &&
        EVP_DecodeBlock(
            envelope, reinterpret_cast<const unsigned char *>(in.base64.data()),
            static_cast<int>(in.base64.size())) >= 0;
    std::free(envelope);
    return ok;
  });
}

struct Case {
  const char *name;
  void (*run)(benchmark::State &, size_t);
  // The message length for seal and open, the envelope length for armor and dearmor.
  size_t bytes;
};

// The part before the slash has to match a row's name in main.cc, and the part after it has to be
// ours or floor. Otherwise the table drops that row without a message.
constexpr Case kCases[] = {
    {"seal_1MiB/ours", our_seal, kMiB},
    {"seal_1MiB/floor", floor_seal, kMiB},
    {"open_1MiB/ours", our_open, kMiB},
    {"open_1MiB/floor", floor_open, kMiB},
    {"seal_64MiB/ours", our_seal, 64 * kMiB},
    {"seal_64MiB/floor", floor_seal, 64 * kMiB},
    {"open_64MiB/ours", our_open, 64 * kMiB},
    {"open_64MiB/floor", floor_open, 64 * kMiB},
    {"armor_64MiB/ours", our_armor, 64 * kMiB},
    {"armor_64MiB/floor", floor_armor, 64 * kMiB},
    {"dearmor_64MiB/ours", our_dearmor, 64 * kMiB},
    {"dearmor_64MiB/floor", floor_dearmor, 64 * kMiB},
};

}  // namespace

void register_bulk_benchmarks() {
  // Registering only stores the function and its size. Inputs are built when a benchmark first
  // runs, so sizes that are filtered out cost nothing.
  for (const Case &c : kCases) {
    measured(benchmark::RegisterBenchmark(c.name, c.run, c.bytes))
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace corvane::bench
