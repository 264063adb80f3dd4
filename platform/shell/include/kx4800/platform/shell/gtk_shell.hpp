#pragma once
// The desktop shell on GTK 3 + WebKitGTK: one window with one web view that
// shows the embedded pages from kx4800://localhost/, the command bridge, core
// events and progress channels, and window-state persistence.
#include <memory>

#include "common/desktop_shell.hpp"
#include "common/host.hpp"

namespace kx4800::platform::shell {

struct ShellOptions {
  // Lets WebKitWebDriver drive the one web view. Off unless asked for.
  bool automation = false;
};

// The options given on the program's own command line ("--automation").
ShellOptions options_from_command_line();

class GtkShell final : public core::DesktopShell, public core::AppHandle {
 public:
  explicit GtkShell(ShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // DesktopShell
  void register_host_service(std::string name, core::HostServiceHandler handler) override;
  void enable_window_state(core::WindowStateFlags flags) override;
  void set_dispatcher(std::shared_ptr<core::CommandDispatcher> dispatcher) override;
  void on_startup(core::StartupHook hook) override;
  void on_window_event(core::WindowEventHook hook) override;
  std::expected<void, std::string> save_window_state(core::WindowStateFlags flags) override;
  std::expected<void, std::string> restore_window_state(std::string_view label,
                                                        core::WindowStateFlags flags) override;
  std::string window_state_file_name() const override;
  std::expected<void, std::string> run(const core::AppConfig& config) override;

  // AppHandle
  std::expected<void, std::string> emit(std::string_view event, const core::Json& payload) override;
  std::expected<std::filesystem::path, std::string> home_dir() const override;
  std::expected<void, std::string> open_with_default_app(const std::filesystem::path& file) override;
  std::shared_ptr<core::ProgressChannel> progress_channel(std::uint32_t channel_id) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kx4800::platform::shell
