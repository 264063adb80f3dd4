/*
 * Tests AsyncMutex on a single-threaded io_context for FIFO order and cancellation. It also tests
 * it on a thread pool with strands for ordering, mutual exclusion and executor affinity under
 * racing hand-overs.
 */
#include "kx4800/platform/runtime/async_mutex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <vector>

namespace rt = kx4800::platform::runtime;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

// Records +id on entry and -id on exit with a timer in between, so any overlap would interleave
// the signs.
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
  // The coroutines start in spawn order: the first takes the lock and the rest queue, so each +id
  // must be followed directly by its -id.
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
    // The || operator cancels the lock wait when the 5ms timer wins while holder keeps the lock
    // until 20ms; index 1 means the timer finished first.
    auto result = co_await (mutex.lock() || give_up.async_wait(asio::use_awaitable));
    EXPECT_EQ(result.index(), 1u);
  };
  auto patient = [&]() -> asio::awaitable<void> {
    asio::steady_timer later(io, 10ms);
    co_await later.async_wait(asio::use_awaitable);
    // Queues at 10ms, after the impatient waiter withdrew; getting the lock shows the cancelled
    // waiter left no ownership behind.
    auto guard = co_await mutex.lock();
    third_got_it = true;
  };
  asio::co_spawn(io, holder(), asio::detached);
  asio::co_spawn(io, impatient(), asio::detached);
  asio::co_spawn(io, patient(), asio::detached);
  io.run();
  EXPECT_TRUE(third_got_it);
  // try_lock succeeding shows the mutex ended free.
  EXPECT_TRUE(mutex.try_lock().owns_lock());
}

// Lock calls are made on a few strands while the guards are released on the
// other threads of a pool, so hand-overs race the waiters' own queueing and
// waiting. Each strand's calls are totally ordered, so a FIFO mutex must serve
// every strand's tickets in the order they were taken, and every waiter must be
// resumed on its own strand.
TEST(AsyncMutex, HandsOverAcrossThreadsInArrivalOrder) {
  constexpr int kStrands = 3;
  constexpr int kTasksPerStrand = 4;
  constexpr int kRounds = 30000;
  asio::thread_pool pool(4);
  rt::AsyncMutex mutex;
  struct Arrivals {
    asio::strand<asio::thread_pool::executor_type> strand;
    long next_ticket = 0;
    std::vector<long> served;
  };
  std::vector<Arrivals> arrivals;
  for (int s = 0; s < kStrands; ++s) arrivals.push_back({asio::make_strand(pool.get_executor()), 0, {}});
  std::atomic<long> off_strand{0};
  std::atomic<int> inside{0};
  std::atomic<long> overlaps{0};

  auto task = [&](Arrivals& mine) -> asio::awaitable<void> {
    for (int round = 0; round < kRounds; ++round) {
      // The ticket is taken on the strand before lock(), so tickets record each strand's order of
      // arrival.
      const long ticket = mine.next_ticket++;
      auto guard = co_await mutex.lock();
      // Resumption must happen on the strand that called lock().
      if (!mine.strand.running_in_this_thread()) ++off_strand;
      // inside counts holders; a nonzero value on entry means two coroutines held the guard at
      // once.
      if (inside.fetch_add(1) != 0) ++overlaps;
      mine.served.push_back(ticket);
      inside.fetch_sub(1);
      // Released elsewhere while this strand already queues its next lock.
      asio::post(pool, [guard = std::move(guard)]() mutable { guard.release(); });
    }
  };
  for (auto& mine : arrivals) {
    for (int t = 0; t < kTasksPerStrand; ++t) asio::co_spawn(mine.strand, task(mine), asio::detached);
  }
  // Returns once the pool runs out of work; each queued waiter tracks work on its strand's
  // executor, so the pool stays alive until every task ends.
  pool.join();

  EXPECT_EQ(off_strand.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  for (const auto& mine : arrivals) {
    ASSERT_EQ(mine.served.size(), std::size_t{kTasksPerStrand * kRounds});
    // Served tickets must run 0, 1, 2, … with no gap or reordering; adjacent_find returns the
    // first pair that breaks this.
    const auto out_of_order =
        std::adjacent_find(mine.served.begin(), mine.served.end(), [](long a, long b) { return b != a + 1; });
    EXPECT_EQ(out_of_order, mine.served.end())
        << "ticket " << *out_of_order << " was not followed by the next one";
  }
  // Every guard was released on the pool, so the mutex ends free.
  EXPECT_TRUE(mutex.try_lock().owns_lock());
}
