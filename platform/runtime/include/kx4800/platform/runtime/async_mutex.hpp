#pragma once
// A FIFO mutex for Asio coroutines: waiters are served in arrival order and a
// waiting coroutine blocks no thread. lock() returns an RAII guard.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace kx4800::platform::runtime {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* owner) : owner_(owner) {}
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }
    void release() {
      if (owner_ != nullptr) std::exchange(owner_, nullptr)->unlock();
    }
    [[nodiscard]] bool owns_lock() const { return owner_ != nullptr; }

   private:
    AsyncMutex* owner_ = nullptr;
  };

  AsyncMutex();
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits (without blocking a thread) until the mutex is ours; the caller is
  // resumed on its own executor. Cancelling the wait throws operation_aborted.
  asio::awaitable<Guard> lock();
  // Takes the mutex only if it is free right now.
  [[nodiscard]] Guard try_lock();

 private:
  struct Waiter;
  template <typename Handler>
  struct WaiterFor;
  struct CancelWait;
  struct Initiate;
  void unlock();
  // Takes a waiter that gave up out of the queue; empty when it was already served.
  std::unique_ptr<Waiter> withdraw(std::uint64_t id);

  std::mutex mutex_;
  bool locked_ = false;
  std::uint64_t next_id_ = 0;
  std::deque<std::unique_ptr<Waiter>> waiters_;
};

}  // namespace kx4800::platform::runtime
