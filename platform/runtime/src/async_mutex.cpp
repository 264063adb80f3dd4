#include "kx4800/platform/runtime/async_mutex.hpp"

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>

namespace kx4800::platform::runtime {

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  auto executor = co_await asio::this_coro::executor;
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard lock(mutex_);
    if (!locked_) {
      locked_ = true;
      co_return Guard(this);
    }
    waiter = std::make_shared<Waiter>(executor);
    waiter->timer.expires_at(asio::steady_timer::time_point::max());
    waiters_.push_back(waiter);
  }
  for (;;) {
    co_await waiter->timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    auto state = co_await asio::this_coro::cancellation_state;
    std::lock_guard lock(mutex_);
    if (waiter->granted) co_return Guard(this);
    if (state.cancelled() != asio::cancellation_type::none) {
      // Given up before being served: leave the queue so unlock() skips us.
      std::erase(waiters_, waiter);
      throw asio::system_error(asio::error::operation_aborted);
    }
  }
}

AsyncMutex::Guard AsyncMutex::try_lock() {
  std::lock_guard lock(mutex_);
  if (locked_) return Guard();
  locked_ = true;
  return Guard(this);
}

void AsyncMutex::unlock() {
  std::lock_guard lock(mutex_);
  if (waiters_.empty()) {
    locked_ = false;
    return;
  }
  // Ownership passes straight to the first waiter, so nobody can overtake it.
  auto next = waiters_.front();
  waiters_.pop_front();
  next->granted = true;
  next->timer.cancel();
}

}  // namespace kx4800::platform::runtime
