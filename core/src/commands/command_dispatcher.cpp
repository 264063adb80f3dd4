/*
 * Runs page commands from a table. TableDispatcher indexes the rows by name at construction and
 * checks each call's arguments with read_arguments. It then runs a sync handler inline, or spawns
 * an async one on the runtime's io_context. The reply callback receives the handler's result, or
 * the argument error without the handler being run. An exception escaping any handler ends the
 * process through fatal_stop, with the command name and the exception text.
 */
#include <fmt/format.h>
#include <asio/co_spawn.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <unordered_map>

#include "commands/argument_reader.hpp"
#include "commands/command_dispatcher_factory.hpp"
#include "kx4800/platform/runtime/fatal_stop.hpp"

namespace kx4800::core {
namespace {

[[noreturn]] void fatal(std::string_view what) {
  platform::runtime::fatal_stop(fmt::format("kx4800-interface: {}", what));
}

// Takes what() from exceptions derived from std::exception; anything else keeps the text "unknown
// exception".
[[noreturn]] void command_fault(std::string_view command, std::exception_ptr error) {
  std::string reason = "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    reason = exception.what();
  } catch (...) {
  }
  fatal(fmt::format("command {} failed unexpectedly: {}", command, reason));
}

// Owns the context and the arguments for as long as the handler runs.
asio::awaitable<CommandResult> run_async(AsyncHandler handler, CommandContext context, CommandArgs args) {
  co_return co_await handler(context, args);
}

class TableDispatcher final : public CommandDispatcher {
 public:
  TableDispatcher(CommandContext context, std::span<const CommandSpec> table) : context_(context) {
    for (const CommandSpec& spec : table) {
      // Compares the row's declared kind with the handler alternative it holds, so a row marked
      // sync that holds an async function stops construction.
      const bool kind_matches =
          (spec.kind == CommandKind::sync) == std::holds_alternative<SyncHandler>(spec.handler);
      if (!kind_matches) fatal(fmt::format("command table: {} has a handler of the other kind", spec.name));
      // emplace fails on a repeated name, so a duplicate row is fatal instead of one row silently
      // shadowing the other.
      if (!by_name_.emplace(spec.name, &spec).second)
        fatal(fmt::format("command table: {} is listed twice", spec.name));
    }
  }

  bool dispatch(std::string_view name, const Json& args, CommandReply reply) override {
    auto found = by_name_.find(name);
    // false means the name is not in this table. Every other outcome, argument errors included,
    // returns true.
    if (found == by_name_.end()) return false;
    const CommandSpec& spec = *found->second;

    auto arguments = read_arguments(spec.name, spec.args, args, context_.app);
    if (!arguments) {
      reply(std::unexpected(std::move(arguments.error())));
      return true;
    }
    std::visit(
        [&](auto handler) {
          using Handler = decltype(handler);
          if constexpr (std::is_same_v<Handler, SyncHandler>) {
            CommandResult result;
            try {
              // The reply is sent after the try block, so an exception thrown by reply itself is
              // not reported as a command fault.
              result = handler(context_, *arguments);
            } catch (...) {
              command_fault(spec.name, std::current_exception());
            }
            reply(std::move(result));
          } else {
            // The context is copied and the arguments are moved into run_async, so both outlive
            // this call for as long as the coroutine runs.
            asio::co_spawn(context_.runtime.io(), run_async(handler, context_, std::move(*arguments)),
                           [command = spec.name, reply = std::move(reply)](std::exception_ptr error,
                                                                           CommandResult result) {
                             if (error) command_fault(command, error);
                             reply(std::move(result));
                           });
          }
        },
        spec.handler);
    return true;
  }

 private:
  CommandContext context_;
  // Keys are views into the table's own names, so the table must outlive the dispatcher.
  std::unordered_map<std::string_view, const CommandSpec*> by_name_;
};

}  // namespace

std::unique_ptr<CommandDispatcher> make_command_dispatcher(CommandContext context,
                                                           std::span<const CommandSpec> table) {
  return std::make_unique<TableDispatcher>(context, table);
}

std::unique_ptr<CommandDispatcher> make_command_dispatcher(CommandContext context) {
  return make_command_dispatcher(context, command_table());
}

}  // namespace kx4800::core
