/*
 * Implements the shared token state: a mutex-guarded flag and a callback list that the first
 * cancel() drains.
 */
#include "kx4800/platform/runtime/cancellation_token.hpp"

namespace kx4800::platform::runtime {

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  std::vector<std::function<void()>> to_run;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    // Callbacks are swapped out and run after the lock is released, so a callback may call
    // is_cancelled or on_cancel on the same token without deadlocking.
    to_run.swap(state_->callbacks);
  }
  for (auto& callback : to_run) callback();
}

bool CancellationToken::is_cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

void CancellationToken::on_cancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) {
      state_->callbacks.push_back(std::move(callback));
      return;
    }
  }
  callback();
}

}  // namespace kx4800::platform::runtime
