#pragma once
// The asynchronous runtime: an io_context run by worker threads for tasks and
// timers, and a thread pool for blocking work (file writes, rendering).
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>
#include <thread>
#include <vector>

namespace kx4800::platform::runtime {

class Runtime {
 public:
  explicit Runtime(unsigned worker_threads = 2, unsigned blocking_threads = 2);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  [[nodiscard]] asio::io_context& io() { return io_; }
  [[nodiscard]] asio::thread_pool& blocking_pool() { return blocking_; }

  // Stops the workers and waits for them.
  void shutdown();

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
};

// Runs `work` on the blocking pool and resumes the caller with its result.
// Not a coroutine itself: GCC 12 destroys a coroutine's by-value callable
// twice when it is moved into a co_await operand.
template <typename Work>
auto run_blocking(asio::thread_pool& pool, Work work) -> asio::awaitable<decltype(work())> {
  using Result = decltype(work());
  return asio::async_initiate<const asio::use_awaitable_t<>, void(Result)>(
      [&pool, work = std::move(work)](auto handler) mutable {
        asio::post(pool, [work = std::move(work), handler = std::move(handler)]() mutable {
          auto result = work();
          auto executor = asio::get_associated_executor(handler);
          asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
          });
        });
      },
      asio::use_awaitable);
}

}  // namespace kx4800::platform::runtime
