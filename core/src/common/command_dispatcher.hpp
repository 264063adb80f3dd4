#pragma once
// The seam between the shell's bridge transport and the core's commands.
//
// The shell receives {id, cmd, args} from a page and calls dispatch(). Names
// that start with "host:" are the shell's own host services and never reach
// the core's dispatcher. Wire conventions shared with the page shim
// (ui/lib/host/ipc.d.ts):
//   - a progress-channel argument is the JSON string "__CHANNEL__:<id>"; the
//     core reaches it through AppHandle::progress_channel(id);
//   - a failed call rejects the page's Promise with an Error whose message is
//     the error text.
#include <functional>
#include <string_view>

#include "common/command_result.hpp"

namespace kx4800::core {

// Called exactly once, from any thread; the shell hands it to the main thread.
using CommandReply = std::function<void(CommandResult)>;

class CommandDispatcher {
 public:
  virtual ~CommandDispatcher() = default;
  // Returns false when no command has this name (the shell then answers
  // "Command <name> not found"). Synchronous commands reply before returning.
  virtual bool dispatch(std::string_view name, const Json& args, CommandReply reply) = 0;
};

}  // namespace kx4800::core
