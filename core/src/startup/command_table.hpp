#pragma once
// The dispatcher the bridge calls for every core command.
#include <memory>

#include "commands/command_context.hpp"
#include "common/command_dispatcher.hpp"

namespace kx4800::core {

std::shared_ptr<CommandDispatcher> make_command_dispatcher(CommandContext context);

}  // namespace kx4800::core
