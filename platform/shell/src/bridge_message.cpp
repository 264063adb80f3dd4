/*
 * Turns one page message into a BridgeCall after three checks. The text must parse as a JSON
 * object, without exceptions. Its "key" must equal the shell's secret exactly. Its "cmd" must be a
 * non-empty string. A missing or null "args" becomes an empty object, and any other non-object is
 * refused with the command named.
 */
#include "bridge_message.hpp"

namespace kx4800::platform::shell {

std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view text, std::string_view key) {
  // The third argument turns off exceptions, so bad text yields a discarded value.
  const core::Json message = core::Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    return std::unexpected("Invalid bridge message: expected a JSON object with a command name");
  }
  const auto sender = message.find("key");
  // The key is checked before the command, so a foreign message is refused whatever else it holds.
  if (sender == message.end() || !sender->is_string() || sender->get_ref<const std::string&>() != key) {
    return std::unexpected("Bridge call refused: only the application's own pages may call the core");
  }
  const auto command = message.find("cmd");
  if (command == message.end() || !command->is_string() || command->get_ref<const std::string&>().empty()) {
    return std::unexpected("Invalid bridge message: expected a JSON object with a command name");
  }
  BridgeCall call{command->get<std::string>(), core::Json::object()};
  // Null args count as absent. An array or number is refused below.
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) {
      return std::unexpected("Invalid arguments for command " + call.command + ": expected a JSON object");
    }
    call.args = *args;
  }
  return call;
}

}  // namespace kx4800::platform::shell
