#pragma once
// Builds the dispatcher the shell's bridge calls into.
#include <memory>
#include <span>

#include "commands/command_context.hpp"
#include "commands/command_table.hpp"
#include "common/command_dispatcher.hpp"

namespace kx4800::core {

// The dispatcher of the 37 commands of command_table().
std::unique_ptr<CommandDispatcher> make_command_dispatcher(CommandContext context);

// The same dispatcher over another table (the table must outlive it).
std::unique_ptr<CommandDispatcher> make_command_dispatcher(CommandContext context,
                                                           std::span<const CommandSpec> table);

}  // namespace kx4800::core
