#pragma once
// The window-event hook: on a close request it saves the window state and
// stops discovery; it never prevents the window from closing.
#include "common/desktop_shell.hpp"
#include "kx4800/platform/runtime/cancellation_token.hpp"

namespace kx4800::core {

WindowEventHook make_window_event_hook(DesktopShell& shell, platform::runtime::CancellationToken discovery);

}  // namespace kx4800::core
