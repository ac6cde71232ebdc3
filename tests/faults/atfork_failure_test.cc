// SPDX-License-Identifier: Apache-2.0
// A process whose pthread_atfork fails: without the fork handlers nothing
// is batched (every draw is RAND_bytes), and sealing and opening still work.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>

#include "core/thread_state.h"
#include "support/envelope_fixture.h"

// Takes the place of the C library's for the whole test program.
extern "C" int pthread_atfork(void (* /*prepare*/)(), void (* /*parent*/)(),
                              void (* /*child*/)()) noexcept {
  return ENOMEM;
}

namespace corvane {
namespace {

TEST(AtforkFailure, DisablesBatching) {
  EXPECT_EQ(thread_fork_guard(), ForkGuard::kNone);
  EXPECT_EQ(thread_batch_page(), nullptr);
  const test::Bytes message = test::bytes_of("unbatched");
  const test::Bytes env = test::seal(message);
  ASSERT_FALSE(env.empty());
  EXPECT_EQ(test::open(env, test::kPass).message, message);
}

}  // namespace
}  // namespace corvane
