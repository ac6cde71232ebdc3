// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the tests: sealing and opening into owned vectors.
#ifndef CORVANE_TESTS_SUPPORT_ENVELOPE_FIXTURE_H_
#define CORVANE_TESTS_SUPPORT_ENVELOPE_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "corvane.h"

namespace corvane::test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const std::string &s) {
  return Bytes(s.begin(), s.end());
}

// The whole file at `path` in one read (a byte at a time is slow under
// valgrind for files of several MiB); empty when it cannot be read.
inline Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    return {};
  }
  Bytes bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char *>(bytes.data()),
          static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The passphrase SealArgs seals with by default.
inline constexpr const char *kPass = "correct horse battery staple";

// Values the library never writes, preset in out-arguments to show that a
// failing call left them alone.
inline uint8_t *const kUntouched = reinterpret_cast<uint8_t *>(0x1234);
inline constexpr uint64_t kUntouchedLen = 0xdeadbeef;

inline Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    b[i] = static_cast<uint8_t>(i * 131 + 7);
  }
  return b;
}

struct SealArgs {
  std::string sender = "alice@example.org";
  std::string recipient = "bob@example.org";
  std::string subject = "quarterly figures";
  const char *passphrase = kPass;
  uint32_t expiry_hours = 0;
  int32_t user_flag = 0;
};

// Seals `message`; fails the calling test on a non-OK status (and returns
// an empty vector, which no envelope is).
inline Bytes seal(const Bytes &message, const SealArgs &args = {}) {
  uint8_t *out = nullptr;
  uint64_t out_len = 0;
  static const uint8_t kEmpty = 0;
  corvane_status status = corvane_seal_envelope(
      args.sender.c_str(), args.recipient.c_str(), args.subject.c_str(),
      message.empty() ? &kEmpty : message.data(), message.size(),
      args.passphrase, args.expiry_hours, args.user_flag, &out, &out_len);
  Bytes envelope;
  EXPECT_EQ(status, CORVANE_OK) << "sealing " << message.size() << " bytes";
  if (status == CORVANE_OK) {
    envelope.assign(out, out + out_len);
    std::free(out);
  }
  return envelope;
}

struct Opened {
  corvane_status status = 1;  // not a status the library returns
  Bytes message;
  bool terminated = false;  // a zero byte follows the message
};

inline Opened open(const Bytes &envelope, const char *passphrase,
                   corvane_envelope_header *header_out = nullptr) {
  uint8_t *out = nullptr;
  uint64_t out_len = 0;
  Opened result;
  result.status = corvane_open_envelope(envelope.data(), envelope.size(),
                                        passphrase, header_out, &out, &out_len);
  if (result.status == CORVANE_OK) {
    result.message.assign(out, out + out_len);
    result.terminated = out[out_len] == 0;
    std::free(out);
  }
  return result;
}

}  // namespace corvane::test

#endif  // CORVANE_TESTS_SUPPORT_ENVELOPE_FIXTURE_H_
