// Page log records go into the program's log under the record's own target,
// through the same level filter and line layout as every other record.
#include "common/log.hpp"
#include "host_services/host_call.hpp"
#include "host_services/host_services_parts.hpp"

namespace kx4800::platform::shell {
namespace {

constexpr std::string_view kDefaultPageTarget = "webview";

std::optional<spdlog::level::level_enum> level_named(std::string_view name) {
  if (name == "trace") return spdlog::level::trace;
  if (name == "debug") return spdlog::level::debug;
  if (name == "info") return spdlog::level::info;
  if (name == "warn") return spdlog::level::warn;
  if (name == "error") return spdlog::level::err;
  return std::nullopt;
}

}  // namespace

void register_log_services(core::DesktopShell& shell) {
  shell.register_host_service("host:log.forward", [](const core::Json& args, core::CommandReply reply) {
    auto message = string_arg(args, "log.forward", "message");
    if (!message) return refuse(reply, message.error());
    auto level = level_named(optional_string_arg(args, "level").value_or(""));
    if (!level)
      return refuse(reply, "host:log.forward: argument \"level\" must be trace, debug, info, warn or error");
    auto target = optional_string_arg(args, "target").value_or(std::string(kDefaultPageTarget));
    if (target.empty()) target = kDefaultPageTarget;
    core::logger_for(target)->log(*level, "{}", *message);
    reply(core::Json());
  });
}

}  // namespace kx4800::platform::shell
