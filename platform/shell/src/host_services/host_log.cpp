// Page log records go into the program's log.
#include "host_services/host_call.hpp"
#include "host_services/host_services_parts.hpp"
#include "host_services/page_log.hpp"

namespace kx4800::platform::shell {

void register_log_services(core::DesktopShell& shell) {
  shell.register_host_service("host:log.forward", [](const core::Json& args, core::CommandReply reply) {
    if (auto forwarded = forward_page_log(args); !forwarded) return refuse(reply, forwarded.error());
    reply(core::Json());
  });
}

}  // namespace kx4800::platform::shell
