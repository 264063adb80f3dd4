// The window-state service: saving the window's state on request.
#include "host_services/host_call.hpp"
#include "host_services/host_services_parts.hpp"

namespace kx4800::platform::shell {

void register_window_state_services(core::DesktopShell& shell) {
  shell.register_host_service("host:window_state.save", [&shell](const core::Json& args,
                                                                 core::CommandReply reply) {
    auto flags = core::WindowStateFlags::all;
    if (args.is_object() && args.contains("flags")) {
      const auto& value = args["flags"];
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 63)
        return refuse(reply, "host:window_state.save: argument \"flags\" must be an integer from 0 to 63");
      flags = static_cast<core::WindowStateFlags>(value.get<std::uint32_t>());
    }
    auto saved = shell.save_window_state(flags);
    if (!saved) return refuse(reply, "Saving the window state failed: " + saved.error());
    reply(core::Json());
  });
}

}  // namespace kx4800::platform::shell
