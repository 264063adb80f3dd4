#include "startup/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "commands/command_dispatcher_factory.hpp"
#include "config/app_config.hpp"
#include "instruments/instrument_state.hpp"
#include "kx4800/platform/files/app_folders.hpp"
#include "kx4800/platform/runtime/cancellation_token.hpp"
#include "kx4800/platform/runtime/fatal_stop.hpp"
#include "kx4800/platform/runtime/runtime.hpp"
#include "kx4800/platform/shell/gtk_shell.hpp"
#include "kx4800/platform/shell/host_services.hpp"
#include "kx4800/platform/shell/program_file.hpp"
#include "lib/devices_state.hpp"
#include "startup/config_thread.hpp"
#include "startup/log_level.hpp"
#include "startup/logging.hpp"
#include "startup/startup_hook.hpp"
#include "startup/window_close.hpp"
#include "update/updater_services.hpp"
#include "upload/firmware_upload_state.hpp"

namespace kx4800::core {

namespace {

void configure_logging_from_environment() {
  const auto choice = parse_log_level(std::getenv("MORVANTA_KX4800_LOG_LEVEL"));
  // The logging facility is not running yet.
  if (choice.warning) std::fputs(choice.warning->c_str(), stderr);
  configure_logging(choice.level,
                    platform::files::app_log_dir(kAppIdentifier) / (std::string(kProductName) + ".log"));
}

}  // namespace

void run() {
  // 1. The discovery token and its second copy.
  const platform::runtime::CancellationToken discovery;
  const platform::runtime::CancellationToken discovery_for_close = discovery;

  // 2. The shell and its asynchronous runtime.
  platform::shell::GtkShell shell(platform::shell::options_from_command_line());
  platform::runtime::Runtime runtime;

  // 3. Logging.
  configure_logging_from_environment();

  // 4-8, 10. Host services: dialogs, updater, process control, HTTP, window
  // state with all six flags, URL opener, file-system access. The updater's
  // calls are answered only when the configuration's grants name them; no
  // page runs before the configuration exists.
  std::optional<AppConfig> config;
  shell.enable_window_state(WindowStateFlags::all);
  platform::shell::register_host_services(shell);
  const auto update = updater_settings();
  register_updater_services(
      shell, shell, runtime,
      std::make_shared<Updater>(UpdaterOptions{.endpoint = update.endpoints.front(),
                                               .public_key = update.public_key,
                                               .current_version = std::string(app_version()),
                                               .program = platform::shell::program_path()}),
      [&config](std::string_view operation) {
        return config && config->grant_for("updater", operation) != nullptr;
      });

  // 9. The three state objects, empty.
  Kx4800DevicesState devices;
  FirmwareUploadState uploads;
  InstrumentState instruments;

  // 11-13. Dispatcher, start-up hook, window-event hook.
  shell.set_dispatcher(
      make_command_dispatcher(CommandContext{shell, runtime, devices, uploads, instruments}));
  shell.on_startup(make_startup_hook(runtime, devices, discovery));
  shell.on_window_event(make_window_event_hook(shell, discovery_for_close));

  // 14. The configuration, built on its own thread with an 8 MiB stack.
  auto built =
      run_on_thread_with_stack(kConfigThreadStack, [&config] { config.emplace(build_app_config()); });
  if (!built) platform::runtime::fatal_stop("unable to create thread with 8MiB stack: " + built.error());

  // 15. The event loop, until the window has closed.
  if (auto ran = shell.run(*config); !ran)
    platform::runtime::fatal_stop("error while running kx4800-interface application: " + ran.error());

  // Nothing waits for the discovery task or other running work.
  spdlog::shutdown();
  std::fflush(stdout);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace kx4800::core
