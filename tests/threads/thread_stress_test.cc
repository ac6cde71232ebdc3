// SPDX-License-Identifier: Apache-2.0
// Sixteen threads, each making a mix of seal, open, armor, dearmor, seal_file
// and open_file calls on its own data, must get exactly what one thread gets
// alone. Run under ThreadSanitizer (the tsan preset) it also shows that the
// calls share nothing unsynchronised.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/envelope_fixture.h"

namespace corvane {
namespace {

using test::Bytes;
using test::read_file;

constexpr int kThreads = 16;
constexpr int kCallsPerThread = CORVANE_STRESS_CALLS;

// One thread's data and what single-threaded calls made of it.
struct Lane {
  Bytes message;
  std::string passphrase;
  Bytes envelope;
  std::string armored;
  std::string message_path, envelope_path, sealed_path, opened_path;
  long calls = 0;
  long mismatches = 0;
};

Bytes opened(const Bytes &envelope, const Lane &lane) {
  return test::open(envelope, lane.passphrase.c_str()).message;
}

std::string armor(const Bytes &envelope) {
  char *text = nullptr;
  if (corvane_armor(envelope.data(), envelope.size(), &text) != CORVANE_OK) {
    return {};
  }
  std::string s(text);
  std::free(text);
  return s;
}

Bytes dearmor(const std::string &text) {
  uint8_t *out = nullptr;
  uint64_t out_len = 0;
  if (corvane_dearmor(text.c_str(), &out, &out_len) != CORVANE_OK) {
    return {};
  }
  Bytes b(out, out + out_len);
  std::free(out);
  return b;
}

corvane_status seal_file(const Lane &lane) {
  return corvane_seal_file("alice", "bob", "stress", lane.message_path.c_str(),
                           lane.passphrase.c_str(), 0, 1,
                           lane.sealed_path.c_str());
}

corvane_status open_file(const Lane &lane, const std::string &from) {
  return corvane_open_file(from.c_str(), lane.passphrase.c_str(),
                           lane.opened_path.c_str(), nullptr);
}

// One round of the mix, `op` choosing which; counts the library calls made.
void run_op(int op, Lane &lane) {
  bool ok = false;
  switch (op) {
    case 0: {  // sealing is randomised: compare what it opens to
      test::SealArgs args;
      args.passphrase = lane.passphrase.c_str();
      ok = opened(test::seal(lane.message, args), lane) == lane.message;
      lane.calls += 2;
      break;
    }
    case 1:
      ok = opened(lane.envelope, lane) == lane.message;
      lane.calls += 1;
      break;
    case 2:
      ok = armor(lane.envelope) == lane.armored;
      lane.calls += 1;
      break;
    case 3:
      ok = dearmor(lane.armored) == lane.envelope;
      lane.calls += 1;
      break;
    case 4:
      ok = seal_file(lane) == CORVANE_OK &&
           opened(read_file(lane.sealed_path), lane) == lane.message;
      lane.calls += 2;
      break;
    default:
      ok = open_file(lane, lane.envelope_path) == CORVANE_OK &&
           read_file(lane.opened_path) == lane.message;
      lane.calls += 1;
      break;
  }
  if (!ok) {
    ++lane.mismatches;
  }
}

constexpr int kOps = 6;

class ThreadStress : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/corvane-threads-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

TEST_F(ThreadStress, MixedCallsMatchSingleThreadedResults) {
  std::vector<Lane> lanes(kThreads);
  // The warm-up: every lane's results made on this thread alone, which also
  // lets libcrypto set itself up before the threads start.
  for (int t = 0; t < kThreads; ++t) {
    Lane &lane = lanes[t];
    lane.message = test::pattern(static_cast<size_t>(t) * 97 + 1);
    lane.passphrase = "passphrase of lane " + std::to_string(t);
    const std::string prefix = (dir_ / std::to_string(t)).string();
    lane.message_path = prefix + ".message";
    lane.envelope_path = prefix + ".envelope";
    lane.sealed_path = prefix + ".sealed";
    lane.opened_path = prefix + ".opened";
    test::SealArgs args;
    args.passphrase = lane.passphrase.c_str();
    lane.envelope = test::seal(lane.message, args);
    ASSERT_EQ(opened(lane.envelope, lane), lane.message);
    lane.armored = armor(lane.envelope);
    ASSERT_FALSE(lane.armored.empty());
    ASSERT_EQ(dearmor(lane.armored), lane.envelope);
    if (std::FILE *f = std::fopen(lane.message_path.c_str(), "wb")) {
      std::fwrite(lane.message.data(), 1, lane.message.size(), f);
      std::fclose(f);
    }
    ASSERT_EQ(seal_file(lane), CORVANE_OK);
    std::filesystem::rename(lane.sealed_path, lane.envelope_path);
    ASSERT_EQ(open_file(lane, lane.envelope_path), CORVANE_OK);
    ASSERT_EQ(read_file(lane.opened_path), lane.message);
  }

  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&lane = lanes[t], t] {
      for (int i = 0; lane.calls < kCallsPerThread; ++i) {
        run_op((i + t) % kOps, lane);
      }
    });
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  long total = 0;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(lanes[t].mismatches, 0) << "thread " << t;
    total += lanes[t].calls;
  }
  std::printf("[ figures  ] %d threads x >= %d calls: %ld calls\n", kThreads,
              kCallsPerThread, total);
}

}  // namespace
}  // namespace corvane
