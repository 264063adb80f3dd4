#pragma once
// The one-way channels through which the daemon reaches its users. The daemon
// thread sends; one consumer takes events in order. Closing keeps what is
// still queued: the consumer sees every event sent before the close.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kx4800::platform::mdns {

template <typename Event>
class EventChannel {
 public:
  // Producer side. A send after close is dropped.
  void send(Event event) {
    std::function<void()> notify;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      queue_.push_back(std::move(event));
      notify = notify_;
    }
    if (notify) notify();
  }
  void close() {
    std::function<void()> notify;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      notify = notify_;
    }
    if (notify) notify();
  }

  // Consumer side: the next event, if one is queued.
  std::optional<Event> try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    Event event = std::move(queue_.front());
    queue_.pop_front();
    return event;
  }
  // Closed, and every event has been taken: the channel has nothing more to give.
  [[nodiscard]] bool finished() const {
    std::lock_guard lock(mutex_);
    return closed_ && queue_.empty();
  }
  // Called on the sending thread after every send and after the close; it must
  // be quick (typically ReadySignal::notify). Events already queued count too.
  void on_ready(std::function<void()> notify) {
    bool ready = false;
    {
      std::lock_guard lock(mutex_);
      notify_ = notify;
      ready = closed_ || !queue_.empty();
    }
    if (ready && notify) notify();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Event> queue_;
  bool closed_ = false;
  std::function<void()> notify_;
};

// Lets one coroutine sleep until any of several sources has something. Create
// it on the executor (strand) the waiting coroutine runs on; notify() may be
// called from any thread, also before wait().
class ReadySignal : public std::enable_shared_from_this<ReadySignal> {
 public:
  explicit ReadySignal(asio::any_io_executor executor) : timer_(std::move(executor)) {}

  void notify() {
    pending_.store(true);
    asio::post(timer_.get_executor(), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->timer_.cancel();
    });
  }

  // Returns at once when notified since the last wait, else on the next notify.
  asio::awaitable<void> wait() {
    if (pending_.exchange(false)) co_return;
    timer_.expires_at(asio::steady_timer::time_point::max());
    co_await timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    pending_.store(false);
  }

 private:
  asio::steady_timer timer_;
  std::atomic<bool> pending_{false};
};

}  // namespace kx4800::platform::mdns
