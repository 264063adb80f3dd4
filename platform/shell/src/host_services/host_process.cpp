// Process control for the pages: exit with a code, or restart the program
// with its original arguments (after an application update).
#include <cstdlib>

#include "host_services/host_call.hpp"
#include "host_services/host_services_parts.hpp"
#include "kx4800/platform/shell/program_file.hpp"

namespace kx4800::platform::shell {

void register_process_services(core::DesktopShell& shell) {
  shell.register_host_service("host:process.exit", [](const core::Json& args, core::CommandReply) {
    int code = 0;
    if (args.is_object() && args.contains("code") && args["code"].is_number_integer())
      code = args["code"].get<int>();
    shell_log()->info("exit requested by the page (code {})", code);
    spdlog::shutdown();
    // Running tasks are not waited for; nothing of theirs must survive.
    std::_Exit(code);
  });
  // Read now, before an update can rename another program over this one.
  program_path();
  shell.register_host_service("host:process.restart", [](const core::Json&, core::CommandReply reply) {
    shell_log()->info("restart requested by the page");
    spdlog::default_logger()->flush();
    auto failure = restart_program(program_path(), own_arguments());
    refuse(reply, "Restart failed: " + failure);
  });
}

}  // namespace kx4800::platform::shell
