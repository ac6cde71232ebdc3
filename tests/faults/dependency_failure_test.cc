// SPDX-License-Identifier: Apache-2.0
// Every libcrypto call the envelope makes, failed in turn: the random source
// (CORVANE_ERR_KEYGEN), the key-derivation digest (CORVANE_ERR_CRYPTO), each
// cipher step (CORVANE_ERR_CRYPTO) and the cipher context
// (CORVANE_ERR_NOMEM). Nothing is written through an out-argument, and every
// secret the call handled (derivation scratch, key, seed, decrypted bytes)
// is wiped on the way out, on success as on failure. Each call starts with
// its thread's random batch emptied, so that it reaches RAND_bytes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/envelope_record.h"
#include "core/envelope_stream.h"
#include "core/heap.h"
#include "core/thread_state.h"
#include "faults/crypto_interposer.h"
#include "faults/scratch_files.h"
#include "support/envelope_fixture.h"

// The bytes each read from a regular file put where, while noted: what a
// file function read of its input.
namespace {
bool g_note_reads = false;
struct FileRead {
  const void *p;
  size_t len;
  size_t events_before;  // crypto events recorded before the read
};
std::vector<FileRead> g_file_reads;
}  // namespace

extern "C" ssize_t read(int fd, void *buf, size_t n) {
  static const auto real = reinterpret_cast<ssize_t (*)(int, void *, size_t)>(
      dlsym(RTLD_NEXT, "read"));
  const ssize_t got = real(fd, buf, n);
  struct stat st;
  if (g_note_reads && got > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    g_note_reads = false;  // the vector allocates, and may read nothing
    g_file_reads.push_back(
        {buf, static_cast<size_t>(got), corvane::test::crypto_events().size()});
    g_note_reads = true;
  }
  return got;
}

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
  // The message is in the caller's buffers (sealed from one, opened into one
  // handed out on success); else the call's own, wiped in any case.
  bool message_is_callers;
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
     true, true},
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
     false, true},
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
     false, true},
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
     false, false},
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
     false, false},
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

// A wipe of bytes inside this thread's random batch after event `from`.
bool batch_wiped_later(size_t from) {
  const auto &events = test::crypto_events();
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].kind == CryptoEvent::kCleanse && events[i].len != 0 &&
        in_thread_batch(events[i].p)) {
      return true;
    }
  }
  return false;
}

// Every secret buffer the call handed to libcrypto was wiped afterwards:
// handed-out plaintext excepted, and the caller's own message and secret key
// buffers (the file functions' message buffers are their own). The random
// batch keeps its untaken bytes for later calls; what a successful call took
// from it was wiped there.
void expect_secrets_wiped(const Op &op, corvane_status status) {
  const auto &events = test::crypto_events();
  for (size_t i = 0; i < events.size(); ++i) {
    const CryptoEvent &e = events[i];
    const bool batch =
        e.kind == CryptoEvent::kRandomOut && in_thread_batch(e.p);
    if (batch && status == CORVANE_OK) {
      EXPECT_TRUE(batch_wiped_later(i + 1)) << "draw not wiped from the batch";
    }
    const bool secret =
        e.kind == CryptoEvent::kDigestIn || e.kind == CryptoEvent::kDigestOut ||
        e.kind == CryptoEvent::kCipherKey ||
        (e.kind == CryptoEvent::kRandomOut && !batch &&
         !op.random_out_is_callers) ||
        (e.kind == CryptoEvent::kPlaintextIn && !op.message_is_callers) ||
        (e.kind == CryptoEvent::kPlaintextOut &&
         (status != CORVANE_OK || !op.message_is_callers));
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
      discard_thread_batch();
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

// The first draw of a fresh thread sets its batch up and fills it: a
// failing random source is a CORVANE_ERR_KEYGEN there too, and the thread's
// next draw tries the source again.
TEST(RandomBatch, FailingFillOnAFreshThreadIsAKeygenError) {
  for (const Op &op : kOps) {
    if (std::strcmp(op.name, "keygen") != 0 &&
        std::strcmp(op.name, "seal_envelope") != 0) {
      continue;
    }
    std::thread([&op] {
      Outputs out;
      test::fail_nth_call(Dep::kRandBytes, 1);
      EXPECT_EQ(op.call({}, out), CORVANE_ERR_KEYGEN) << op.name;
      EXPECT_EQ(test::library_calls(Dep::kRandBytes), 1) << op.name;
      EXPECT_TRUE(op.check_and_release(out, CORVANE_ERR_KEYGEN)) << op.name;
      Outputs again;
      test::fail_nth_call(Dep::kRandBytes, 0);
      EXPECT_EQ(op.call({}, again), CORVANE_OK) << op.name;
      EXPECT_EQ(test::library_calls(Dep::kRandBytes), 1) << op.name;
      EXPECT_TRUE(op.check_and_release(again, CORVANE_OK)) << op.name;
    }).join();
  }
}

// Without batching (no fork guard to be had) every draw is RAND_bytes.
TEST(RandomBatch, WithoutAGuardEveryDrawIsRandBytes) {
  std::thread([] {
    limit_fork_guard(ForkGuard::kNone);
    EXPECT_EQ(thread_fork_guard(), ForkGuard::kNone);
    test::fail_nth_call(Dep::kRandBytes, 3);
    uint8_t pk[CORVANE_PUBLIC_KEY_SIZE];
    uint8_t sk[CORVANE_SECRET_KEY_SIZE];
    EXPECT_EQ(corvane_keygen(pk, sk), CORVANE_OK);
    EXPECT_EQ(corvane_keygen(pk, sk), CORVANE_OK);
    EXPECT_EQ(corvane_keygen(pk, sk), CORVANE_ERR_KEYGEN);
    test::fail_nth_call(Dep::kRandBytes, 0);
    limit_fork_guard(ForkGuard::kWipeOnFork);
  }).join();
}

// corvane_benchmark(N) seals and opens exactly N times: one cipher start
// each. (The default for N <= 0 is benchmark_rounds' table.)
TEST(Benchmark, RunsExactlyTheRoundsAskedFor) {
  const struct {
    int32_t iterations;
    int rounds;
  } kCases[] = {{1, 1}, {7, 7}, {100, 100}};
  for (const auto &c : kCases) {
    test::fail_nth_call(Dep::kEncryptInit, 0);
    EXPECT_GE(corvane_benchmark(c.iterations), 0.0);
    EXPECT_EQ(test::library_calls(Dep::kEncryptInit), c.rounds) << c.iterations;
    EXPECT_EQ(test::library_calls(Dep::kDecryptInit), c.rounds) << c.iterations;
  }
}

// A mapping of `len` bytes that is never touched: reading it maps the
// kernel's zero page, so it costs address space, not memory.
struct Untouched {
  explicit Untouched(size_t n) : len(n) {
    p = static_cast<uint8_t *>(mmap(nullptr, len, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                                    -1, 0));
  }
  ~Untouched() { munmap(p, len); }
  uint8_t *p;
  size_t len;
};

// The largest message, 2^31 - 1 bytes, passes the size guards of both
// sides: the call goes on and fails later, at a step made to fail (the
// message's encryption, the cipher context), reached only past every guard.
// No 2 GiB is ever encrypted.
TEST(SizeGuard, TheLargestMessageIsNotRefused) {
  constexpr uint64_t kLargest = CORVANE_MAX_MESSAGE_LEN;
  const Untouched message(kLargest);
  ASSERT_NE(message.p, MAP_FAILED);
  uint8_t *out = test::kUntouched;
  uint64_t out_len = test::kUntouchedLen;
  // The message's own encryption step fails (the first step is the
  // additional data): both the call's guard and the sealer's let it through.
  test::fail_nth_call(Dep::kEncryptUpdate, 2);
  EXPECT_EQ(corvane_seal_envelope("s", "r", "t", message.p, kLargest, nullptr,
                                  0, 0, &out, &out_len),
            CORVANE_ERR_CRYPTO);
  EXPECT_EQ(test::library_calls(Dep::kEncryptUpdate), 2);
  EXPECT_EQ(out, test::kUntouched);

  const Bytes small = test::seal(test::bytes_of("x"), {});
  const Untouched envelope(kHeaderSize + kLargest);
  ASSERT_NE(envelope.p, MAP_FAILED);
  std::memcpy(envelope.p, small.data(), kHeaderSize);
  store_le32(envelope.p + kCiphertextLenOffset,
             static_cast<uint32_t>(kLargest));
  discard_thread_batch();
  test::fail_nth_call(Dep::kCipherCtxNew, 1);
  EXPECT_EQ(corvane_open_envelope(envelope.p, envelope.len, kPass, nullptr,
                                  &out, &out_len),
            CORVANE_ERR_NOMEM);
  EXPECT_EQ(out, test::kUntouched);
  test::fail_nth_call(Dep::kRandBytes, 0);
}

// The key a stream derives is wiped once the cipher holds it, before any
// message byte goes through: for the sealer when begin() returns, for the
// opener when start() returns.
TEST(StreamKey, WipedWhenTheStreamStarts) {
  const Bytes env = test::seal(test::bytes_of("message"), {});
  const SealFields fields = {"s", "r", "t", kPass, 0, 0};
  uint8_t draw[kSealDrawSize] = {7};
  const struct {
    const char *name;
    bool seal;
  } kCases[] = {{"sealer", true}, {"opener", false}};
  for (const auto &c : kCases) {
    test::fail_nth_call(Dep::kRandBytes, 0);
    Bytes header(kHeaderSize);
    Sealer sealer;
    Opener opener;
    if (c.seal) {
      ASSERT_EQ(sealer.begin(fields, SealDraw(draw, sizeof draw), 1,
                             HeaderView(header.data(), kHeaderSize)),
                CORVANE_OK);
    } else {
      ASSERT_EQ(opener.begin(ConstHeaderView(env.data(), kHeaderSize),
                             env.size() - kHeaderSize, kPass, 1, nullptr),
                CORVANE_OK);
      ASSERT_EQ(opener.start(), CORVANE_OK);
    }
    const auto &events = test::crypto_events();
    int keys = 0;
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i].kind == CryptoEvent::kCipherKey) {
        ++keys;
        EXPECT_TRUE(wiped_later(i + 1, events[i])) << c.name;
      }
    }
    EXPECT_EQ(keys, 1) << c.name;
  }
}

// A digest lease whose context failed frees it: the thread's next lease
// makes a fresh one rather than reuse it. (Cipher contexts are made and
// freed by each call, whatever happens.)
TEST(KeptContexts, AFailedDigestContextIsNeverReused) {
  const struct {
    const char *name;
    Dep dep;
    corvane_status status;
  } kCases[] = {
      {"digest step failed", Dep::kDigest, CORVANE_ERR_CRYPTO},
      {"cipher start failed", Dep::kEncryptInit, CORVANE_ERR_CRYPTO},
      {"nothing failed", Dep::kRandBytes, CORVANE_OK},
  };
  for (const auto &c : kCases) {
    std::thread([&c] {
      const bool failed = c.status != CORVANE_OK;
      // The digest context kept by a first call.
      test::fail_nth_call(Dep::kRandBytes, 0);
      ASSERT_EQ(test::seal(test::bytes_of("first"), {}).size(),
                kHeaderSize + 5);
      test::fail_nth_call(c.dep, failed ? 1 : 0);
      uint8_t *out = nullptr;
      uint64_t out_len = 0;
      const uint8_t m = 'm';
      EXPECT_EQ(corvane_seal_envelope("s", "r", "t", &m, 1, kPass, 0, 0, &out,
                                      &out_len),
                c.status)
          << c.name;
      std::free(c.status == CORVANE_OK ? out : nullptr);
      test::fail_nth_call(Dep::kRandBytes, 0);
      const bool batching = thread_fork_guard() != ForkGuard::kNone;
      const DigestLease digest;
      EXPECT_EQ(digest.fresh(), !batching || (failed && c.dep == Dep::kDigest))
          << c.name;
    }).join();
  }
  // A spoiled lease is freed by its destructor, not kept.
  std::thread([] {
    test::fail_nth_call(Dep::kRandBytes, 0);
    ASSERT_EQ(test::seal(test::bytes_of("warm"), {}).size(), kHeaderSize + 4);
    {
      DigestLease spoiled;
      ASSERT_FALSE(spoiled.fresh());
      spoiled.spoil();
    }
    const DigestLease next;
    EXPECT_TRUE(next.fresh());
  }).join();
}

// An owner made with Wipe::kYes wipes its whole length before freeing, on
// destruction and when it is reset or refilled; one made with Wipe::kNo or
// released to a caller does not.
TEST(HeapBytes, WipedOwnersAreWipedBeforeTheyFree) {
  auto wiped = [](const void *p, size_t len) {
    for (const CryptoEvent &e : test::crypto_events()) {
      if (e.kind == CryptoEvent::kCleanse && e.p == p && e.len == len) {
        return true;
      }
    }
    return false;
  };
  const struct {
    const char *name;
    Wipe wipe;
    void (*end)(HeapBytes &);
    bool wiped;
  } kCases[] = {
      {"destroyed", Wipe::kYes, [](HeapBytes &) {}, true},
      {"reset", Wipe::kYes, [](HeapBytes &b) { b.reset(); }, true},
      {"refilled", Wipe::kYes, [](HeapBytes &b) { (void)b.out_data(); }, true},
      {"not to be wiped", Wipe::kNo, [](HeapBytes &) {}, false},
      {"released", Wipe::kYes, [](HeapBytes &b) { std::free(b.release()); },
       false},
  };
  for (const auto &c : kCases) {
    test::fail_nth_call(Dep::kRandBytes, 0);
    const void *p = nullptr;
    {
      HeapBytes b = allocate_bytes(100, c.wipe);
      ASSERT_TRUE(b);
      p = b.get();
      c.end(b);
    }
    EXPECT_EQ(wiped(p, 100), c.wiped) << c.name;
  }
}

// A file call refused after it read the plaintext still wipes it: sealing,
// every byte read of the message; opening, every byte decrypted. The output
// is refused last, once the plaintext is in memory.
TEST(FileFunctions, RefusedCallStillWipesThePlaintextItRead) {
  const std::string missing = files().output_path + "-none/out";
  const std::string folder =
      std::filesystem::path(files().output_path).parent_path().string();
  const struct {
    const char *name;
    bool seal;
    std::string output;
    const char *passphrase;
    corvane_status expected;
  } kCases[] = {
      {"seal, output folder missing", true, missing, kPass, CORVANE_ERR_IO},
      {"seal, output is a folder", true, folder, kPass, CORVANE_ERR_IO},
      {"open, output folder missing", false, missing, kPass, CORVANE_ERR_IO},
      {"open, output is a folder", false, folder, kPass, CORVANE_ERR_IO},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    test::fail_nth_call(Dep::kRandBytes, 0);
    g_file_reads.clear();
    g_file_reads.reserve(64);
    g_note_reads = true;
    const corvane_status status =
        c.seal ? corvane_seal_file("alice", "bob", "figures",
                                   files().message_path.c_str(), c.passphrase,
                                   0, 0, c.output.c_str())
               : corvane_open_file(files().envelope_path.c_str(), c.passphrase,
                                   c.output.c_str(), nullptr);
    g_note_reads = false;
    EXPECT_EQ(status, c.expected);
    size_t secrets = 0;
    if (c.seal) {
      for (const FileRead &r : g_file_reads) {
        ++secrets;
        EXPECT_TRUE(wiped_later(r.events_before,
                                {CryptoEvent::kPlaintextIn, r.p, r.len}))
            << r.len << " bytes read, not wiped";
      }
    } else {
      const auto &events = test::crypto_events();
      for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind == CryptoEvent::kPlaintextOut && events[i].len > 0) {
          ++secrets;
          EXPECT_TRUE(wiped_later(i + 1, events[i]))
              << events[i].len << " bytes decrypted, not wiped";
        }
      }
    }
    EXPECT_GT(secrets, 0U) << "the call read no plaintext";
  }
}

// Statuses come in the order of sealing, then writing: where the cipher's
// last step fails and the output written through fails too (a full
// device), the seal reports the cipher.
TEST(FileFunctions, ACipherFailureComesBeforeAFailingOutput) {
  const struct {
    const char *name;
    Dep dep;
    corvane_status expected;
  } kCases[] = {
      {"cipher's last step fails", Dep::kEncryptFinal, CORVANE_ERR_CRYPTO},
      {"only the output fails", Dep::kRandBytes, CORVANE_ERR_IO}};
  const std::string &input = files().message_path;  // made before any fault
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    test::fail_nth_call(c.dep, c.dep == Dep::kRandBytes ? 0 : 1);
    EXPECT_EQ(corvane_seal_file("alice", "bob", "figures", input.c_str(), kPass,
                                0, 0, "/dev/full"),
              c.expected);
    test::fail_nth_call(Dep::kRandBytes, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Exported, DependencyFailure, testing::ValuesIn(kOps),
                         [](const testing::TestParamInfo<Op> &param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace corvane
