#include "host_services/page_log.hpp"

#include <spdlog/spdlog.h>

#include <optional>

#include "host_services/host_call.hpp"
#include "kx4800/platform/text/quote.hpp"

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

// A page may name any number of targets, so its loggers are never registered:
// a target that is not one of the program's own gets a copy of the default
// logger for this one record.
std::shared_ptr<spdlog::logger> page_logger(const std::string& target) {
  if (auto known = spdlog::get(target)) return known;
  return spdlog::default_logger()->clone(target);
}

}  // namespace

std::expected<void, std::string> forward_page_log(const core::Json& args) {
  auto message = string_arg(args, "log.forward", "message");
  if (!message) return std::unexpected(message.error());
  auto level = level_named(optional_string_arg(args, "level").value_or(""));
  if (!level)
    return std::unexpected("host:log.forward: argument \"level\" must be trace, debug, info, warn or error");
  auto target = optional_string_arg(args, "target").value_or(std::string(kDefaultPageTarget));
  if (target.empty()) target = kDefaultPageTarget;
  page_logger(text::escape(target))->log(*level, "{}", text::escape(*message));
  return {};
}

}  // namespace kx4800::platform::shell
