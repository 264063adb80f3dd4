#pragma once
// One call from a page: {"id", "cmd", "args", "key"} as the page shim sends it.
#include <expected>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace kx4800::platform::shell {

struct BridgeCall {
  std::string command;
  core::Json args;  // always an object
};

// Checks one message. `key` is the secret that only the shim of our own main
// frame knows; a message without it comes from somewhere else and is refused.
std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view text, std::string_view key);

}  // namespace kx4800::platform::shell
