#pragma once
// The discovery task: browses multicast DNS for KX4800 units until the token
// is cancelled, keeps the unit list and sends `kx4800-devices-updated`.
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <memory>

#include "common/host.hpp"
#include "kx4800/platform/runtime/cancellation_token.hpp"
#include "lib/devices_state.hpp"

namespace kx4800::core {

// Runs until `token` is cancelled. `devices` must outlive the task. Any
// failure of the multicast DNS daemon's set-up ends the process.
asio::awaitable<void> discover_kx4800s(std::shared_ptr<EventEmitter> events, Kx4800DevicesState& devices,
                                       platform::runtime::CancellationToken token);

// Launches discover_kx4800s on `io` (on a strand of its own) and returns at once.
void start_discovery(asio::io_context& io, std::shared_ptr<EventEmitter> events, Kx4800DevicesState& devices,
                     platform::runtime::CancellationToken token);

}  // namespace kx4800::core
