// The file-system services: "host:fs.<operation>" for each granted operation.
#include "host_services/file_system_calls.hpp"
#include "host_services/host_call.hpp"
#include "host_services/host_services_parts.hpp"

namespace kx4800::platform::shell {

// Each name in kFileSystemOperations gets its own service, "host:fs.<operation>", and every one of
// them shares the same PickedPaths, so a path that a dialog adds is seen by each operation.
void register_file_system_services(core::DesktopShell& shell, std::shared_ptr<PickedPaths> picked) {
  for (std::string_view operation : kFileSystemOperations) {
    shell.register_host_service("host:fs." + std::string(operation),
                                [picked, operation](const core::Json& args, core::CommandReply reply) {
                                  auto result = run_file_system_call(operation, args, *picked);
                                  // A failed call is answered through refuse with its error text;
                                  // only a successful result is moved into the reply.
                                  if (!result) return refuse(reply, result.error());
                                  reply(std::move(*result));
                                });
  }
}

}  // namespace kx4800::platform::shell
