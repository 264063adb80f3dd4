#pragma once
// The start-up hook: runs once the window exists and starts unit discovery on
// the asynchronous runtime with its copy of the discovery token.
#include "common/desktop_shell.hpp"
#include "kx4800/platform/runtime/cancellation_token.hpp"
#include "kx4800/platform/runtime/runtime.hpp"
#include "lib/devices_state.hpp"

namespace kx4800::core {

StartupHook make_startup_hook(platform::runtime::Runtime& runtime, Kx4800DevicesState& devices,
                              platform::runtime::CancellationToken discovery);

}  // namespace kx4800::core
