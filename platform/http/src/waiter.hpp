#pragma once
// Parks one coroutine until another thread has something for it. The caller
// owns the mutex that guards both the waiter and the state it waits for.
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <mutex>
#include <utility>

namespace kx4800::platform::http::detail {

class Waiter {
 public:
  // Resumes with take() as soon as ready() holds; both run under `mutex`.
  template <typename Result, typename Ready, typename Take>
  asio::awaitable<Result> wait(std::mutex& mutex, Ready ready, Take take) {
    return asio::async_initiate<const asio::use_awaitable_t<>, void(Result)>(
        [this, &mutex, ready, take](auto handler) mutable {
          std::unique_lock lock(mutex);
          if (ready()) {
            Result result = take();
            lock.unlock();
            auto executor = asio::get_associated_executor(handler);
            asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
              std::move(handler)(std::move(result));
            });
            return;
          }
          // The parked coroutine counts as outstanding work of its executor.
          auto work =
              asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
          parked_ = [&mutex, take, work = std::move(work), handler = std::move(handler)]() mutable {
            asio::post(work, [&mutex, take, handler = std::move(handler)]() mutable {
              std::unique_lock lock(mutex);
              Result result = take();
              lock.unlock();
              std::move(handler)(std::move(result));
            });
          };
        },
        asio::use_awaitable);
  }

  // Call with the mutex held; run what it returns after unlocking (it may be empty).
  [[nodiscard]] std::move_only_function<void()> release() { return std::exchange(parked_, nullptr); }

 private:
  std::move_only_function<void()> parked_;
};

// Runs a released waiter, if any.
inline void resume(std::move_only_function<void()> parked) {
  if (parked) parked();
}

}  // namespace kx4800::platform::http::detail
