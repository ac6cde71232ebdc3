// SPDX-License-Identifier: Apache-2.0
// The built shared object loaded and unloaded in a loop, used each time by
// the loading thread, by a thread that ends before the unload, by one that
// outlives it, and by threads whose exit races the unload: no crash, the
// object stays mapped (it is linked -z nodelete) and the process's
// mappings do not grow.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/library_calls.h"

namespace {

constexpr int kRounds = CORVANE_DLOPEN_ROUNDS;

struct Library {
  void *handle = nullptr;
  corvane::test::Api api;

  bool load() {
    handle = dlopen(CORVANE_SHARED_OBJECT, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      return false;
    }
    api.seal = reinterpret_cast<decltype(api.seal)>(
        dlsym(handle, "corvane_seal_envelope"));
    api.open = reinterpret_cast<decltype(api.open)>(
        dlsym(handle, "corvane_open_envelope"));
    api.keygen =
        reinterpret_cast<decltype(api.keygen)>(dlsym(handle, "corvane_keygen"));
    return api.seal != nullptr && api.open != nullptr && api.keygen != nullptr;
  }

  [[nodiscard]] bool use() const {
    return corvane::test::round_trip_and_keygen(api, 'd');
  }
};

// Whether the object is still mapped after its last dlclose. It must be:
// a thread's exit destructor can be called after the unload has begun.
bool still_loaded() {
  void *h = dlopen(CORVANE_SHARED_OBJECT, RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) {
    dlclose(h);
  }
  return h != nullptr;
}

// One load, three users, one unload; `ok` false on any failure.
void one_round(bool &ok, bool &kept) {
  Library lib;
  ok = lib.load() && lib.use();
  bool short_ok = false;
  std::thread([&] { short_ok = lib.use(); }).join();

  std::mutex m;
  std::condition_variable cv;
  bool used = false;
  bool closed = false;
  bool long_ok = false;
  std::thread outliving([&] {
    long_ok = lib.use();
    std::unique_lock<std::mutex> lock(m);
    used = true;
    cv.notify_all();
    cv.wait(lock, [&] { return closed; });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return used; });
  }
  ok = ok && short_ok && long_ok && lib.handle != nullptr &&
       dlclose(lib.handle) == 0;
  kept = still_loaded();
  {
    std::lock_guard<std::mutex> lock(m);
    closed = true;
    cv.notify_all();
  }
  // It ends with the library gone: none of its destructors may run now.
  outliving.join();
}

TEST(Dlopen, LoadUseUnloadInALoop) {
  bool ok = false;
  bool kept = false;
  one_round(ok, kept);  // libcrypto and the thread caches set up, once
  ASSERT_TRUE(ok) << dlerror();
  EXPECT_TRUE(kept) << "dlclose unmapped the library";
  const long before = corvane::test::mapping_count();
  for (int round = 0; round < kRounds; ++round) {
    one_round(ok, kept);
    ASSERT_TRUE(ok) << "round " << round;
    ASSERT_TRUE(kept) << "round " << round;
  }
  EXPECT_LE(corvane::test::mapping_count(), before + 16);
}

// Four threads seal once and return; the unload comes as soon as they have
// said so, while their exit destructors (which wipe and free their
// batches) may still be running.
TEST(Dlopen, UnloadWhileThreadsExit) {
  constexpr int kThreads = 4;
  for (int round = 0; round < kRounds; ++round) {
    Library lib;
    ASSERT_TRUE(lib.load()) << dlerror();
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    bool all_ok = true;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        const bool used = lib.use();
        std::lock_guard<std::mutex> lock(m);
        all_ok = all_ok && used;
        ++done;
        cv.notify_all();
      });
    }
    {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return done == kThreads; });
    }
    ASSERT_EQ(dlclose(lib.handle), 0);
    for (std::thread &t : threads) {
      t.join();
    }
    ASSERT_TRUE(all_ok) << "round " << round;
  }
}

}  // namespace
