/*
 * Builds the window-event callback: a close request saves all window state, logs any failed save,
 * then cancels the discovery token regardless. Other events are ignored.
 */
#include "startup/window_close.hpp"

#include <spdlog/spdlog.h>

namespace kx4800::core {

WindowEventHook make_window_event_hook(DesktopShell& shell, platform::runtime::CancellationToken discovery) {
  return [&shell, discovery = std::move(discovery)](WindowEvent event) {
    if (event != WindowEvent::close_requested) return;
    if (auto saved = shell.save_window_state(WindowStateFlags::all); !saved) {
      spdlog::error("Failed to save window state: {}", saved.error());
    }
    discovery.cancel();
  };
}

}  // namespace kx4800::core
