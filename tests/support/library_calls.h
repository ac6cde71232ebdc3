// SPDX-License-Identifier: Apache-2.0
// For the thread and loading tests: one round trip and one key pair through
// the exported functions (linked or looked up), and the process's mappings.
#ifndef CORVANE_TESTS_SUPPORT_LIBRARY_CALLS_H_
#define CORVANE_TESTS_SUPPORT_LIBRARY_CALLS_H_

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "corvane.h"

namespace corvane::test {

// The exported functions a round trip needs.
struct Api {
  decltype(&corvane_seal_envelope) seal = nullptr;
  decltype(&corvane_open_envelope) open = nullptr;
  decltype(&corvane_keygen) keygen = nullptr;
};

// The ones linked into this executable.
inline Api linked_api() {
  return {corvane_seal_envelope, corvane_open_envelope, corvane_keygen};
}

// Seals a 3-byte message marked `mark`, opens it, makes a key pair; true
// if all three succeeded and the message came back.
inline bool round_trip_and_keygen(const Api &api, uint8_t mark) {
  const uint8_t message[3] = {'a', 'b', mark};
  uint8_t *env = nullptr;
  uint64_t env_len = 0;
  uint8_t *opened = nullptr;
  uint64_t opened_len = 0;
  uint8_t pk[CORVANE_PUBLIC_KEY_SIZE];
  uint8_t sk[CORVANE_SECRET_KEY_SIZE];
  const bool ok = api.seal("s", "r", "t", message, sizeof message, "pw", 0, 0,
                           &env, &env_len) == CORVANE_OK &&
                  api.open(env, env_len, "pw", nullptr, &opened, &opened_len) ==
                      CORVANE_OK &&
                  opened_len == sizeof message && opened[2] == mark &&
                  api.keygen(pk, sk) == CORVANE_OK;
  std::free(env);
  std::free(opened);
  return ok;
}

// Lines of /proc/self/maps: one per mapping.
inline long mapping_count() {
  std::ifstream maps("/proc/self/maps");
  long n = 0;
  for (std::string line; std::getline(maps, line);) {
    ++n;
  }
  return n;
}

}  // namespace corvane::test

#endif  // CORVANE_TESTS_SUPPORT_LIBRARY_CALLS_H_
