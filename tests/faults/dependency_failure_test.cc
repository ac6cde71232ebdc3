// SPDX-License-Identifier: Apache-2.0
// Every libcrypto call the envelope makes, failed in turn: the random source
// (CORVANE_ERR_KEYGEN), the key-derivation digest (CORVANE_ERR_CRYPTO), each
// cipher step (CORVANE_ERR_CRYPTO) and the cipher context
// (CORVANE_ERR_NOMEM). Nothing is written through an out-argument, and every
// secret the call handled (derivation scratch, key, seed, decrypted bytes)
// is wiped on the way out, on success as on failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "faults/crypto_interposer.h"
#include "faults/scratch_files.h"
#include "support/envelope_fixture.h"

namespace corvane {
namespace {

using test::Bytes;
using test::CryptoEvent;
using test::Dep;

using test::kPass;
using test::kUntouched;
using test::kUntouchedLen;

corvane_status expected_status(Dep dep) {
  switch (dep) {
    case Dep::kRandBytes:
      return CORVANE_ERR_KEYGEN;
    case Dep::kCipherCtxNew:
      return CORVANE_ERR_NOMEM;
    default:
      return CORVANE_ERR_CRYPTO;
  }
}

const Bytes &message() {
  static const Bytes m = test::pattern(64);
  return m;
}

const test::ScratchFiles &files() {
  static const test::ScratchFiles f(message(), test::seal(message()));
  return f;
}

struct Outputs {
  uint8_t *bytes = kUntouched;
  uint64_t len = kUntouchedLen;
  uint8_t public_key[CORVANE_PUBLIC_KEY_SIZE];
  uint8_t secret_key[CORVANE_SECRET_KEY_SIZE];
  Outputs() { std::memset(public_key, 0xa5, sizeof public_key); }
};

struct Op {
  const char *name;
  corvane_status (*call)(const Bytes &sealed, Outputs &);
  // Checks the outputs of a call that returned `status`; frees them.
  bool (*check_and_release)(Outputs &, corvane_status status);
  bool random_out_is_callers;  // RAND_bytes fills the caller's buffer
};

bool untouched(const Outputs &o) {
  return o.bytes == kUntouched && o.len == kUntouchedLen;
}

const Op kOps[] = {
    {"keygen",
     [](const Bytes &, Outputs &o) {
       return corvane_keygen(o.public_key, o.secret_key);
     },
     [](Outputs &o, corvane_status status) {
       const Outputs fresh;
       const bool public_written = std::memcmp(o.public_key, fresh.public_key,
                                               sizeof o.public_key) != 0;
       return public_written == (status == CORVANE_OK);
     },
     true},
    {"seal_envelope",
     [](const Bytes &, Outputs &o) {
       return corvane_seal_envelope("alice", "bob", "figures", message().data(),
                                    message().size(), kPass, 0, 0, &o.bytes,
                                    &o.len);
     },
     [](Outputs &o, corvane_status status) {
       if (status != CORVANE_OK) {
         return untouched(o);
       }
       const Bytes envelope(o.bytes, o.bytes + o.len);
       std::free(o.bytes);
       return test::open(envelope, kPass).message == message();
     },
     false},
    {"open_envelope",
     [](const Bytes &sealed, Outputs &o) {
       return corvane_open_envelope(sealed.data(), sealed.size(), kPass,
                                    nullptr, &o.bytes, &o.len);
     },
     [](Outputs &o, corvane_status status) {
       if (status != CORVANE_OK) {
         return untouched(o);
       }
       const bool right = Bytes(o.bytes, o.bytes + o.len) == message();
       std::free(o.bytes);
       return right;
     },
     false},
    // The file functions pass the status through and create no output.
    {"seal_file",
     [](const Bytes &, Outputs &) {
       return corvane_seal_file("alice", "bob", "figures",
                                files().message_path.c_str(), kPass, 0, 0,
                                files().output_path.c_str());
     },
     [](Outputs &, corvane_status status) {
       bool exists = false;
       const Bytes envelope = files().take_output(&exists);
       return status == CORVANE_OK
                  ? test::open(envelope, kPass).message == message()
                  : !exists;
     },
     false},
    {"open_file",
     [](const Bytes &, Outputs &) {
       return corvane_open_file(files().envelope_path.c_str(), kPass,
                                files().output_path.c_str(), nullptr);
     },
     [](Outputs &, corvane_status status) {
       bool exists = false;
       const Bytes opened = files().take_output(&exists);
       return status == CORVANE_OK ? opened == message() : !exists;
     },
     false},
};

bool wiped_later(size_t from, const CryptoEvent &secret) {
  const auto &events = test::crypto_events();
  const auto *begin = static_cast<const uint8_t *>(secret.p);
  for (size_t i = from; i < events.size(); ++i) {
    const auto *p = static_cast<const uint8_t *>(events[i].p);
    if (events[i].kind == CryptoEvent::kCleanse && p <= begin &&
        begin + secret.len <= p + events[i].len) {
      return true;
    }
  }
  return false;
}

// Every secret buffer the call handed to libcrypto was wiped afterwards:
// handed-out plaintext excepted, and the caller's own secret key buffer.
void expect_secrets_wiped(const Op &op, corvane_status status) {
  const auto &events = test::crypto_events();
  for (size_t i = 0; i < events.size(); ++i) {
    const CryptoEvent &e = events[i];
    const bool secret =
        e.kind == CryptoEvent::kDigestIn || e.kind == CryptoEvent::kDigestOut ||
        e.kind == CryptoEvent::kCipherKey ||
        (e.kind == CryptoEvent::kRandomOut && !op.random_out_is_callers) ||
        (e.kind == CryptoEvent::kPlaintextOut && status != CORVANE_OK);
    if (secret && e.len != 0) {
      EXPECT_TRUE(wiped_later(i + 1, e))
          << "event kind " << e.kind << " of " << e.len << " bytes not wiped";
    }
  }
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Op &c, std::ostream *os) { *os << c.name; }

int g_failed_calls = 0;

class DependencyFailure : public testing::TestWithParam<Op> {
 protected:
  static void TearDownTestSuite() {
    std::printf("[ figures  ] %d libcrypto calls failed in turn\n",
                g_failed_calls);
  }
};

TEST_P(DependencyFailure, EveryCallFailedInTurn) {
  const Op &op = GetParam();
  (void)files();
  const Bytes sealed = test::seal(message());
  ASSERT_FALSE(sealed.empty());
  for (int d = 0; d < test::kDepCount; ++d) {
    const Dep dep = static_cast<Dep>(d);
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(test::dep_name(dep)) + " call " +
                   std::to_string(n));
      Outputs out;
      test::fail_nth_call(dep, n);
      const corvane_status status = op.call(sealed, out);
      const bool failed = n <= test::library_calls(dep);
      EXPECT_EQ(status, failed ? expected_status(dep) : CORVANE_OK);
      expect_secrets_wiped(op, status);
      test::fail_nth_call(dep, 0);
      EXPECT_TRUE(op.check_and_release(out, status));
      if (!failed) {
        break;
      }
      ++g_failed_calls;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Exported, DependencyFailure, testing::ValuesIn(kOps),
                         [](const testing::TestParamInfo<Op> &param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace corvane
