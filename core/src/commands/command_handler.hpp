#pragma once
// What a command module writes to bind a command into the table
// (command_table.cpp): a handler with one of these two signatures.
//
// A synchronous handler runs on the main thread and answers at once. An
// asynchronous handler is a coroutine on the runtime's io_context; the
// dispatcher keeps `context` and `args` alive until its awaitable completes,
// so holding references to them (or to strings inside `args`) is safe.
//
// A handler answers a JSON value (null for an action) or one error text;
// an exception escaping it is a programming fault and ends the process.
#include <asio/awaitable.hpp>

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"
#include "common/command_result.hpp"

namespace kx4800::core {

using SyncHandler = CommandResult (*)(CommandContext& context, const CommandArgs& args);
using AsyncHandler = asio::awaitable<CommandResult> (*)(CommandContext& context, const CommandArgs& args);

}  // namespace kx4800::core
