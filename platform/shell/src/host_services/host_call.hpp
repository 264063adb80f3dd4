#pragma once
// Small helpers shared by the host services: reading a call's arguments and
// answering a refusal (logged at warn with the shell's target).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/command_dispatcher.hpp"
#include "common/json.hpp"
#include "kx4800/platform/text/quote.hpp"
#include "shell_log.hpp"

namespace kx4800::platform::shell {

// The string under `key`, or the error text naming the key and the service.
inline std::expected<std::string, std::string> string_arg(const core::Json& args, std::string_view service,
                                                          std::string_view key) {
  if (args.is_object()) {
    auto found = args.find(key);
    if (found != args.end() && found->is_string()) return found->get<std::string>();
  }
  return std::unexpected("host:" + std::string(service) + ": argument \"" + std::string(key) +
                         "\" must be a string");
}

inline std::optional<std::string> optional_string_arg(const core::Json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Answers a refused call and logs the refusal (which may quote the page's text).
inline void refuse(const core::CommandReply& reply, std::string text) {
  shell_log()->warn("{}", text::escape(text));
  reply(std::unexpected(std::move(text)));
}

}  // namespace kx4800::platform::shell
