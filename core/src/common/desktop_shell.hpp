#pragma once
// The narrow interface through which start-up and window-close handling use
// the desktop web-view shell (platform/shell implements it; tests use fakes).
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/command_dispatcher.hpp"
#include "common/host.hpp"
#include "common/json.hpp"

namespace kx4800::core {

struct AppConfig;

// Which parts of the window's state are saved and restored.
enum class WindowStateFlags : std::uint32_t {
  size = 1,
  position = 2,
  maximized = 4,
  visible = 8,
  decorations = 16,
  fullscreen = 32,
  all = 63,
};

[[nodiscard]] constexpr bool has_flag(WindowStateFlags set, WindowStateFlags flag) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) != 0;
}

enum class WindowEvent { close_requested, destroyed, resized, moved, focused, unfocused, other };

// Called on the main thread for every window event; never prevents closing.
using WindowEventHook = std::function<void(WindowEvent)>;
// Called once on the main thread when the window exists, before pages run.
using StartupHook = std::function<std::expected<void, std::string>(AppHandle&)>;
// A host service ("host:<name>"): called on the main thread with the call's
// arguments; answers through `reply` exactly once, from any thread.
using HostServiceHandler = std::function<void(const Json& args, CommandReply reply)>;

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  virtual void register_host_service(std::string name, HostServiceHandler handler) = 0;
  // Restores the window with these flags before showing it.
  virtual void enable_window_state(WindowStateFlags flags) = 0;
  virtual void set_dispatcher(std::shared_ptr<CommandDispatcher> dispatcher) = 0;
  virtual void on_startup(StartupHook hook) = 0;
  virtual void on_window_event(WindowEventHook hook) = 0;

  // Saves the state of the window (main thread only).
  virtual std::expected<void, std::string> save_window_state(WindowStateFlags flags) = 0;
  // Applies the saved state of the window `label` now (main thread only).
  virtual std::expected<void, std::string> restore_window_state(std::string_view label,
                                                                WindowStateFlags flags) = 0;
  // The name of the file the window state is saved in, inside the
  // application's configuration folder.
  [[nodiscard]] virtual std::string window_state_file_name() const = 0;

  // Creates the window, runs the start-up hook and the event loop until the
  // window has closed.
  virtual std::expected<void, std::string> run(const AppConfig& config) = 0;
};

}  // namespace kx4800::core
