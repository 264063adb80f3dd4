#include "kx4800/platform/runtime/async_mutex.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <vector>

namespace rt = kx4800::platform::runtime;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

asio::awaitable<void> hold_and_record(rt::AsyncMutex& mutex, std::vector<int>& order, int id) {
  auto guard = co_await mutex.lock();
  order.push_back(id);
  asio::steady_timer pause(co_await asio::this_coro::executor, 5ms);
  co_await pause.async_wait(asio::use_awaitable);
  order.push_back(-id);
}

}  // namespace

TEST(AsyncMutex, ServesWaitersInArrivalOrderWithoutOverlap) {
  asio::io_context io;
  rt::AsyncMutex mutex;
  std::vector<int> order;
  for (int id = 1; id <= 4; ++id) asio::co_spawn(io, hold_and_record(mutex, order, id), asio::detached);
  io.run();
  EXPECT_EQ(order, (std::vector<int>{1, -1, 2, -2, 3, -3, 4, -4}));
}

TEST(AsyncMutex, CancelledWaiterDoesNotKeepTheLock) {
  asio::io_context io;
  rt::AsyncMutex mutex;
  bool third_got_it = false;
  auto holder = [&]() -> asio::awaitable<void> {
    auto guard = co_await mutex.lock();
    asio::steady_timer pause(io, 20ms);
    co_await pause.async_wait(asio::use_awaitable);
  };
  auto impatient = [&]() -> asio::awaitable<void> {
    asio::steady_timer give_up(io, 5ms);
    auto result = co_await (mutex.lock() || give_up.async_wait(asio::use_awaitable));
    EXPECT_EQ(result.index(), 1u);
  };
  auto patient = [&]() -> asio::awaitable<void> {
    asio::steady_timer later(io, 10ms);
    co_await later.async_wait(asio::use_awaitable);
    auto guard = co_await mutex.lock();
    third_got_it = true;
  };
  asio::co_spawn(io, holder(), asio::detached);
  asio::co_spawn(io, impatient(), asio::detached);
  asio::co_spawn(io, patient(), asio::detached);
  io.run();
  EXPECT_TRUE(third_got_it);
  EXPECT_TRUE(mutex.try_lock().owns_lock());
}
