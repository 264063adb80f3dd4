#include "startup/command_table.hpp"

namespace kx4800::core {

namespace {

// Until the command set is wired in, no name is handled, so every call
// answers "Command <name> not found".
class NoCommands final : public CommandDispatcher {
 public:
  bool dispatch(std::string_view, const Json&, CommandReply) override { return false; }
};

}  // namespace

std::shared_ptr<CommandDispatcher> make_command_dispatcher(CommandContext /*context*/) {
  return std::make_shared<NoCommands>();
}

}  // namespace kx4800::core
