#pragma once
// The 37 commands the pages can call: name, argument keys and types, kind and
// handler. The rows are in command_table.cpp, the one place they are listed.
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/command_args.hpp"
#include "commands/command_handler.hpp"

namespace kx4800::core {

enum class CommandKind { sync, async };

using CommandHandler = std::variant<SyncHandler, AsyncHandler>;

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  std::vector<ArgSpec> args;
  CommandHandler handler;
};

std::span<const CommandSpec> command_table();

}  // namespace kx4800::core
