/*
 * Checks that copies share one state and that a second cancel() does not rerun callbacks. It also
 * checks that a callback registered after cancellation runs at once, and that same_as tells shared
 * tokens from separate ones.
 */
#include "kx4800/platform/runtime/cancellation_token.hpp"

#include <gtest/gtest.h>

namespace rt = kx4800::platform::runtime;

TEST(CancellationToken, CopiesShareOneStateAndCancelRunsCallbacksOnce) {
  rt::CancellationToken token;
  auto copy = token;
  int calls = 0;
  copy.on_cancel([&] { ++calls; });
  token.cancel();
  token.cancel();
  EXPECT_TRUE(copy.is_cancelled());
  EXPECT_EQ(calls, 1);
  copy.on_cancel([&] { ++calls; });  // late registration runs at once
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(copy.same_as(token));
  EXPECT_FALSE(rt::CancellationToken().same_as(token));
}
