/*
 * Checks run_on_thread_with_stack both ways. Work must run on a thread other than the caller's,
 * with at least the requested stack. An unattainable stack size must give a non-empty error text
 * without running the work.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include "startup/config_thread.hpp"

namespace kx4800::core {
namespace {

TEST(ConfigThread, WorkRunsToTheEndOnAThreadWithTheRequestedStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  const auto caller = pthread_self();
  ASSERT_TRUE(run_on_thread_with_stack(kConfigThreadStack, [&] {
                pthread_attr_t attributes;
                pthread_getattr_np(pthread_self(), &attributes);
                pthread_attr_getstacksize(&attributes, &stack);
                pthread_attr_destroy(&attributes);
                other_thread = !pthread_equal(caller, pthread_self());
              }).has_value());
  EXPECT_TRUE(other_thread);
  // GE rather than EQ, since the system may round the stack size it reports upward.
  EXPECT_GE(stack, std::size_t{8 * 1024 * 1024});
}

TEST(ConfigThread, ImpossibleStackIsAnErrorText) {
  bool ran = false;
  // One shifted left by 62 bytes is far more than can be reserved, so the thread cannot start and
  // the work never runs.
  const auto result = run_on_thread_with_stack(std::size_t{1} << 62, [&] { ran = true; });
  EXPECT_FALSE(result.has_value());
  EXPECT_FALSE(ran);
  if (!result) {
    EXPECT_FALSE(result.error().empty());
  }
}

}  // namespace
}  // namespace kx4800::core
