#pragma once
// Each host-service group registers its "host:" handlers; register_host_services
// calls them all with the state they share.
#include <memory>

#include "common/desktop_shell.hpp"
#include "host_services/grants.hpp"

namespace kx4800::platform::shell {

void register_dialog_services(core::DesktopShell& shell, std::shared_ptr<PickedPaths> picked);
void register_file_system_services(core::DesktopShell& shell, std::shared_ptr<PickedPaths> picked);
void register_opener_services(core::DesktopShell& shell, std::shared_ptr<PickedPaths> picked);
void register_http_services(core::DesktopShell& shell);
void register_log_services(core::DesktopShell& shell);
void register_process_services(core::DesktopShell& shell);
void register_window_state_services(core::DesktopShell& shell);

}  // namespace kx4800::platform::shell
