/*
 * Checks that run_blocking runs work on a thread other than the coroutine's and hands its result
 * back to the awaiting coroutine. The work owns heap data, so its captures must survive the trip
 * to the pool and back.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <string>
#include <thread>

#include "kx4800/platform/runtime/runtime.hpp"

namespace kx4800::platform::runtime {
namespace {

// Work that owns heap memory, as real work does (paths, documents).
TEST(RunBlocking, RunsOnThePoolAndResumesWithTheResult) {
  Runtime runtime;
  const std::string owned(100, 'x');
  auto task = [&]() -> asio::awaitable<std::pair<std::string, bool>> {
    const auto caller = std::this_thread::get_id();
    // `owned` is captured by copy, so the pool thread reads its own string rather than the test's.
    // `caller` is the coroutine's thread, compared on the pool thread.
    auto work = [owned, caller] { return std::pair{owned + "!", std::this_thread::get_id() != caller}; };
    auto result = co_await run_blocking(runtime.blocking_pool(), std::move(work));
    co_return result;
  };
  // get() blocks the test thread until the coroutine has finished on the runtime's io executor,
  // and it rethrows anything the coroutine threw.
  const auto [text, elsewhere] = asio::co_spawn(runtime.io(), task(), asio::use_future).get();
  EXPECT_EQ(text, owned + "!");
  EXPECT_TRUE(elsewhere);
}

}  // namespace
}  // namespace kx4800::platform::runtime
