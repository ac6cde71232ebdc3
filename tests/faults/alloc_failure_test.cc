// SPDX-License-Identifier: Apache-2.0
// Every heap allocation an exported function makes, its own and libcrypto's,
// failed in turn: the call must not crash, must report a failure status and
// leave its out-arguments alone (or succeed with the right output), and must
// give back every block it took.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/radix3.h"
#include "core/thread_state.h"
#include "faults/malloc_interposer.h"
#include "faults/scratch_files.h"
#include "support/envelope_fixture.h"

namespace corvane {
namespace {

using test::Bytes;

using test::kPass;
using test::kUntouched;
using test::kUntouchedLen;

// OpenSSL keeps a ring of 16 error records per thread and reuses the text
// buffers it allocated for them; a failure path repeated this often has
// filled every record it uses, so any growth left after that is a leak.
constexpr int kRingRounds = 18;

const Bytes &message() {
  static const Bytes m = test::pattern(100);
  return m;
}

const Bytes &sealed() {
  static const Bytes e = test::seal(message());
  return e;
}

const std::string &armored() {
  static const std::string text = [] {
    char *t = nullptr;
    EXPECT_EQ(corvane_armor(sealed().data(), sealed().size(), &t), CORVANE_OK);
    std::string s(t);
    std::free(t);
    return s;
  }();
  return text;
}

// The same text with a space at the end of each body line, which the
// reader decodes through a filtered copy rather than straight from the text.
const std::string &spaced() {
  static const std::string text = [] {
    const std::string &a = armored();
    const size_t body = a.find("\n\n") + 2;
    const size_t end = a.find("-----END");
    std::string s = a.substr(0, body);
    for (size_t i = body; i < end; ++i) {
      s += a[i] == '\n' ? " \n" : std::string(1, a[i]);
    }
    return s + a.substr(end);
  }();
  return text;
}

const test::ScratchFiles &files() {
  static const test::ScratchFiles f(message(), sealed());
  return f;
}

// Out-arguments of every case, preset to values the library never writes.
struct Outputs {
  uint8_t *bytes = kUntouched;
  uint64_t len = kUntouchedLen;
  char *text = reinterpret_cast<char *>(kUntouched);
  uint8_t public_key[CORVANE_PUBLIC_KEY_SIZE];
  uint8_t secret_key[CORVANE_SECRET_KEY_SIZE];
  double rate = -1.0;

  Outputs() { std::memset(public_key, 0xa5, sizeof public_key); }
  [[nodiscard]] bool bytes_untouched() const {
    return bytes == kUntouched && len == kUntouchedLen;
  }
  void release() {
    if (bytes != kUntouched) {
      std::free(bytes);
    }
    if (text != reinterpret_cast<char *>(kUntouched)) {
      std::free(text);
    }
  }
};

struct Case {
  const char *name;
  corvane_status (*call)(Outputs &);
  // After the call: are the outputs right for `status`?
  bool (*check)(const Outputs &, corvane_status status);
  std::vector<corvane_status>
      failures;  // statuses a failed allocation may give
  // A failed allocation of the library's own is CORVANE_ERR_NOMEM.
  bool own_failure_is_nomem = true;
  // Every failed allocation fails the call: none is retried on less memory
  // or taken as a reason to try another way.
  bool every_failure_fails = false;
};

bool bytes_equal(const Outputs &o, const Bytes &want) {
  return o.len == want.size() && std::memcmp(o.bytes, want.data(), o.len) == 0;
}

bool dearmored_right(const Outputs &o, corvane_status status) {
  return status == CORVANE_OK ? bytes_equal(o, sealed()) : o.bytes_untouched();
}

const Case kCases[] = {
    {"version",
     [](Outputs &) {
       return std::strcmp(corvane_version(), "1.0.0-FIPS203") == 0
                  ? CORVANE_OK
                  : CORVANE_ERR_INVALID;
     },
     [](const Outputs &, corvane_status) { return true; },
     {}},
    {"keygen",
     [](Outputs &o) { return corvane_keygen(o.public_key, o.secret_key); },
     [](const Outputs &o, corvane_status status) {
       uint8_t expanded[CORVANE_PUBLIC_KEY_SIZE];
       radix3_expand(o.secret_key, sizeof o.secret_key, kKeygenTable, expanded);
       const Outputs fresh;
       return std::memcmp(o.public_key,
                          status == CORVANE_OK ? expanded : fresh.public_key,
                          sizeof expanded) == 0;
     },
     {CORVANE_ERR_KEYGEN}},
    {"seal_envelope",
     [](Outputs &o) {
       return corvane_seal_envelope("alice", "bob", "figures", message().data(),
                                    message().size(), kPass, 1, 1, &o.bytes,
                                    &o.len);
     },
     [](const Outputs &o, corvane_status status) {
       if (status != CORVANE_OK) {
         return o.bytes_untouched();
       }
       const Bytes envelope(o.bytes, o.bytes + o.len);
       return test::open(envelope, kPass).message == message();
     },
     {CORVANE_ERR_NOMEM, CORVANE_ERR_CRYPTO}},
    {"open_envelope",
     [](Outputs &o) {
       return corvane_open_envelope(sealed().data(), sealed().size(), kPass,
                                    nullptr, &o.bytes, &o.len);
     },
     [](const Outputs &o, corvane_status status) {
       return status == CORVANE_OK
                  ? bytes_equal(o, message()) && o.bytes[o.len] == 0
                  : o.bytes_untouched();
     },
     {CORVANE_ERR_NOMEM, CORVANE_ERR_CRYPTO}},
    {"armor",
     [](Outputs &o) {
       return corvane_armor(sealed().data(), sealed().size(), &o.text);
     },
     [](const Outputs &o, corvane_status status) {
       return status == CORVANE_OK
                  ? o.text == armored()
                  : o.text == reinterpret_cast<char *>(kUntouched);
     },
     {CORVANE_ERR_NOMEM}},
    // Out of memory is never reported as unreadable text.
    {"dearmor",
     [](Outputs &o) {
       return corvane_dearmor(armored().c_str(), &o.bytes, &o.len);
     },
     dearmored_right,
     {CORVANE_ERR_NOMEM},
     true,
     true},
    {"dearmor_spaced",
     [](Outputs &o) {
       return corvane_dearmor(spaced().c_str(), &o.bytes, &o.len);
     },
     dearmored_right,
     {CORVANE_ERR_NOMEM},
     true,
     true},
    {"seal_file",
     [](Outputs &) {
       return corvane_seal_file("alice", "bob", "figures",
                                files().message_path.c_str(), kPass, 1, 0,
                                files().output_path.c_str());
     },
     [](const Outputs &, corvane_status status) {
       bool exists = false;
       const Bytes envelope = files().take_output(&exists);
       if (status != CORVANE_OK) {
         return !exists;  // no output unless sealing succeeded
       }
       return test::open(envelope, kPass).message == message();
     },
     // The file functions allocate no stdio stream: a failed allocation is
     // never an I/O error.
     {CORVANE_ERR_NOMEM, CORVANE_ERR_CRYPTO}},
    {"open_file",
     [](Outputs &) {
       return corvane_open_file(files().envelope_path.c_str(), kPass,
                                files().output_path.c_str(), nullptr);
     },
     [](const Outputs &, corvane_status status) {
       bool exists = false;
       const Bytes opened = files().take_output(&exists);
       return status == CORVANE_OK ? opened == message() : !exists;
     },
     // The file functions allocate no stdio stream: a failed allocation is
     // never an I/O error.
     {CORVANE_ERR_NOMEM, CORVANE_ERR_CRYPTO}},
    {"benchmark",
     [](Outputs &o) {
       o.rate = corvane_benchmark(2);
       return CORVANE_OK;
     },
     [](const Outputs &o, corvane_status) { return o.rate >= 0.0; },
     {}},
};

// Which object the failed allocation was called from.
std::string module_of(void *caller) {
  Dl_info info;
  if (caller == nullptr || dladdr(caller, &info) == 0 ||
      info.dli_fname == nullptr) {
    return "?";
  }
  return info.dli_fname;
}

// The object holding the library's code: this executable, which links the
// library's objects.
const std::string &library_module() {
  static const std::string name =
      module_of(reinterpret_cast<void *>(&corvane_seal_envelope));
  return name;
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

long g_failed_allocations = 0;

class AllocationFailure : public testing::TestWithParam<Case> {
 protected:
  static void TearDownTestSuite() {
    std::printf("[ figures  ] %ld allocations failed in turn\n",
                g_failed_allocations);
  }
};

TEST_P(AllocationFailure, EveryAllocationFailedInTurn) {
  const Case &c = GetParam();
  {
    Outputs warm_up;  // OpenSSL sets itself up here, unfaulted
    ASSERT_EQ(c.call(warm_up), CORVANE_OK);
    ASSERT_TRUE(c.check(warm_up, CORVANE_OK));
    warm_up.release();
  }
  for (long k = 1;; ++k) {
    long made = 0;
    bool balanced = false;
    for (int round = 0; round < kRingRounds && !balanced; ++round) {
      // Each call starts without the thread's kept contexts, so that their
      // allocations are failed too, and their blocks are not counted.
      discard_thread_batch();
      ERR_clear_error();
      const long live_before = interposer_live_blocks();
      {
        Outputs out;
        interposer_arm(k);
        const corvane_status status = c.call(out);
        made = interposer_disarm();
        const std::string site = module_of(interposer_failed_caller());
        if (k <= made && status != CORVANE_OK) {
          // The library's own allocations fail as out of memory; what a
          // dependency makes of its failure is one of the case's statuses.
          if (c.own_failure_is_nomem && site == library_module()) {
            ASSERT_EQ(status, CORVANE_ERR_NOMEM)
                << "library allocation " << k << " gave " << status;
          }
          ASSERT_NE(std::find(c.failures.begin(), c.failures.end(), status),
                    c.failures.end())
              << "allocation " << k << " (from " << site << ") gave " << status;
        } else {
          ASSERT_FALSE(c.every_failure_fails && k <= made)
              << "allocation " << k << " failed, yet the call succeeded";
          ASSERT_EQ(status, CORVANE_OK) << "allocation " << k << " of " << made;
        }
        ASSERT_TRUE(c.check(out, status)) << "allocation " << k << " (from "
                                          << site << "), status " << status;
        out.release();
      }
      discard_thread_batch();
      ERR_clear_error();
      balanced = interposer_live_blocks() == live_before;
    }
    EXPECT_TRUE(balanced) << "blocks leaked when allocation " << k << " failed";
    if (k > made) {
      // The call made fewer than k allocations: nothing failed.
      std::printf("[ figures  ] %s: %ld allocations failed in turn\n", c.name,
                  k - 1);
      break;
    }
    ++g_failed_allocations;
  }
}

INSTANTIATE_TEST_SUITE_P(Exported, AllocationFailure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace corvane
