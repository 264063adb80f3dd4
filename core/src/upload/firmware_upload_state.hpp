#pragma once
// The slot for the cancellation token of the firmware transfer that started
// last. The mutex is held only to store, take or clear the token.
#include <mutex>
#include <optional>

#include "kx4800/platform/runtime/cancellation_token.hpp"

namespace kx4800::core {

struct FirmwareUploadState {
  std::mutex mutex;
  std::optional<platform::runtime::CancellationToken> cancel_token;

  // A token already there is dropped, not cancelled.
  void replace(const platform::runtime::CancellationToken& token) {
    std::lock_guard lock(mutex);
    cancel_token = token;
  }
  [[nodiscard]] std::optional<platform::runtime::CancellationToken> take() {
    std::lock_guard lock(mutex);
    return std::exchange(cancel_token, std::nullopt);
  }
  // Empties the slot only while it still holds `token`.
  void clear_if_holding(const platform::runtime::CancellationToken& token) {
    std::lock_guard lock(mutex);
    if (cancel_token && cancel_token->same_as(token)) cancel_token.reset();
  }
};

}  // namespace kx4800::core
