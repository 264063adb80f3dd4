#pragma once
// A shared cancellation flag: every copy refers to the same token, cancel() is
// idempotent and thread-safe, and waiters can be notified through callbacks.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kx4800::platform::runtime {

class CancellationToken {
 public:
  CancellationToken();

  // Marks the token cancelled and runs every registered callback once.
  void cancel() const;
  [[nodiscard]] bool is_cancelled() const;

  // Runs `callback` when the token is cancelled (at once if it already is).
  // The callback runs on the cancelling thread; it must be quick and not throw.
  void on_cancel(std::function<void()> callback) const;

  // Two tokens are the same when they share one state.
  [[nodiscard]] bool same_as(const CancellationToken& other) const { return state_ == other.state_; }

 private:
  struct State {
    std::mutex mutex;
    bool cancelled = false;
    std::vector<std::function<void()>> callbacks;
  };
  std::shared_ptr<State> state_;
};

}  // namespace kx4800::platform::runtime
