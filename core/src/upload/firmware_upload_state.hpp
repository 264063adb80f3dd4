#pragma once
// The slot for the cancellation token of the running firmware transfer.
#include <mutex>
#include <optional>

#include "kx4800/platform/runtime/cancellation_token.hpp"

namespace kx4800::core {

struct FirmwareUploadState {
  std::mutex mutex;
  std::optional<platform::runtime::CancellationToken> token;
};

}  // namespace kx4800::core
