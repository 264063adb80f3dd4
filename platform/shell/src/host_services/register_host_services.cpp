#include "host_services/host_services_parts.hpp"
#include "kx4800/platform/shell/host_services.hpp"

namespace kx4800::platform::shell {

void register_host_services(core::DesktopShell& shell) {
  // The dialogs add to the paths the file services accept, for the whole run.
  auto picked = std::make_shared<PickedPaths>();
  register_dialog_services(shell, picked);
  register_file_system_services(shell, picked);
  register_opener_services(shell, picked);
  register_http_services(shell);
  register_log_services(shell);
  register_process_services(shell);
  register_window_state_services(shell);
}

}  // namespace kx4800::platform::shell
