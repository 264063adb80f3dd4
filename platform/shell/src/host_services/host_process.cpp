// Process control for the pages: exit with a code, or restart the program
// with its original arguments (after an application update).
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "host_services/close_on_exec.hpp"
#include "host_services/host_call.hpp"
#include "host_services/host_services_parts.hpp"

namespace kx4800::platform::shell {
namespace {

// The command line this process was started with.
std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

}  // namespace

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
  shell.register_host_service("host:process.restart", [](const core::Json&, core::CommandReply reply) {
    auto arguments = own_arguments();
    if (arguments.empty()) return refuse(reply, "Restart failed: the program's command line is unknown");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    shell_log()->info("restart requested by the page");
    spdlog::default_logger()->flush();
    if (auto marked = close_descriptors_on_exec(); !marked)
      return refuse(reply, "Restart failed: " + marked.error());
    ::execv("/proc/self/exe", argv.data());
    refuse(reply, std::string("Restart failed: ") + std::strerror(errno));
  });
}

}  // namespace kx4800::platform::shell
