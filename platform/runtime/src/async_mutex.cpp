/*
 * Implements AsyncMutex with a flag and a FIFO of waiters, both guarded by a std::mutex. lock()
 * takes a free mutex directly; otherwise Initiate re-checks under the lock and either takes it or
 * queues a WaiterFor wrapping the coroutine's completion handler. unlock(), reached through Guard,
 * hands ownership to the front waiter without clearing locked_, and resumes it through a
 * completion posted to its own executor. Cancellation arriving through the handler's slot runs
 * CancelWait, which withdraws the waiter by id and aborts it; a waiter already handed the lock is
 * out of the queue, so it is not aborted.
 */
#include "kx4800/platform/runtime/async_mutex.hpp"

#include <algorithm>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

namespace kx4800::platform::runtime {

// A queued lock() call. The hand-over is a completion posted to the waiter's
// executor, so it cannot be lost whether or not the coroutine has suspended yet.
struct AsyncMutex::Waiter {
  explicit Waiter(std::uint64_t waiter_id) : id(waiter_id) {}
  virtual ~Waiter() = default;
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;
  // Resumes the waiting coroutine on its own executor; called at most once.
  virtual void complete(std::error_code error) = 0;
  std::uint64_t id;
};

template <typename Handler>
struct AsyncMutex::WaiterFor final : Waiter {
  WaiterFor(std::uint64_t waiter_id, Handler&& waiting)
      : Waiter(waiter_id),
        handler(std::move(waiting)),
        // Keeps the waiter's executor from running out of work while it waits.
        work(asio::prefer(asio::get_associated_executor(handler),
                          asio::execution::outstanding_work.tracked)) {}

  // Posting rather than calling the handler inline resumes the coroutine on its own executor,
  // never inside unlock() or on the releasing thread's stack.
  void complete(std::error_code error) override {
    asio::post(work, [handler = std::move(handler), error]() mutable {
      // The slot is cleared before completing, so CancelWait cannot fire for a wait that is
      // already over.
      asio::get_associated_cancellation_slot(handler).clear();
      std::move(handler)(error);
    });
  }

  Handler handler;
  std::decay_t<decltype(asio::prefer(asio::get_associated_executor(std::declval<Handler&>()),
                                     asio::execution::outstanding_work.tracked))>
      work;
};

struct AsyncMutex::CancelWait {
  AsyncMutex* mutex;
  std::uint64_t id;
  void operator()(asio::cancellation_type type) const {
    // Any of the terminal, partial or total bits counts as giving up; a signal with none of them
    // leaves the waiter queued.
    if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                 asio::cancellation_type::total)) == asio::cancellation_type::none)
      return;
    // When withdraw finds nothing, unlock() has already dequeued this waiter and passed it the
    // lock. Nothing is aborted, and the caller still receives the mutex.
    if (auto waiter = mutex->withdraw(id)) waiter->complete(asio::error::operation_aborted);
  }
};

struct AsyncMutex::Initiate {
  AsyncMutex* self;
  template <typename Handler>
  void operator()(Handler&& handler) const {
    using Queued = WaiterFor<std::decay_t<Handler>>;
    // Completion happens after the inner lock is released, so mutex_ is never held while posting.
    std::unique_ptr<Waiter> free_now;
    {
      std::lock_guard lock(self->mutex_);
      // Re-checks because the mutex may have been freed between lock()'s fast check and this
      // initiation.
      if (!self->locked_) {
        self->locked_ = true;
        // This waiter is never queued, so its id is never looked up. It exists only to complete
        // through the same posted path.
        free_now = std::make_unique<Queued>(0, std::forward<Handler>(handler));
      } else {
        auto waiter = std::make_unique<Queued>(++self->next_id_, std::forward<Handler>(handler));
        // Installed before the waiter is visible to unlock(), which may run on another thread.
        auto slot = asio::get_associated_cancellation_slot(waiter->handler);
        if (slot.is_connected()) slot.template emplace<CancelWait>(self, waiter->id);
        self->waiters_.push_back(std::move(waiter));
      }
    }
    if (free_now) free_now->complete({});
  }
};

AsyncMutex::AsyncMutex() = default;
AsyncMutex::~AsyncMutex() = default;

// Fast path: a free mutex is taken without suspending.
asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  {
    std::lock_guard lock(mutex_);
    if (!locked_) {
      locked_ = true;
      co_return Guard(this);
    }
  }
  // use_awaitable raises an operation_aborted completion as an exception, so the Guard below is
  // built only after ownership was passed.
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code)>(Initiate{this},
                                                                                      asio::use_awaitable);
  // locked_ is already true: either Initiate took the free mutex or unlock() handed it over
  // without clearing the flag.
  co_return Guard(this);
}

AsyncMutex::Guard AsyncMutex::try_lock() {
  std::lock_guard lock(mutex_);
  if (locked_) return Guard();
  locked_ = true;
  return Guard(this);
}

// Linear search of the queue by id; returns null when unlock() already took the waiter.
std::unique_ptr<AsyncMutex::Waiter> AsyncMutex::withdraw(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(waiters_.begin(), waiters_.end(),
                                  [id](const std::unique_ptr<Waiter>& waiter) { return waiter->id == id; });
  if (found == waiters_.end()) return nullptr;
  auto waiter = std::move(*found);
  waiters_.erase(found);
  return waiter;
}

// Reached only through Guard::release. With nobody waiting the mutex becomes free; otherwise
// locked_ stays true for the next owner.
void AsyncMutex::unlock() {
  std::unique_ptr<Waiter> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    // Ownership passes straight to the first waiter, so nobody can overtake it.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // Completed outside the lock, since complete() posts to the waiter's executor.
  next->complete({});
}

}  // namespace kx4800::platform::runtime
