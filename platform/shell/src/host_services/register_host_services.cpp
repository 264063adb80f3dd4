#include "kx4800/platform/shell/host_services.hpp"

namespace kx4800::platform::shell {

// No host service is registered yet: a "host:" call answers "Command <name> not found".
void register_host_services(core::DesktopShell& /*shell*/) {}

}  // namespace kx4800::platform::shell
