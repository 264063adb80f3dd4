#pragma once
// Strict conversion of a call's JSON arguments to the types of its table row.
// No coercion: 70000 is not a uint16, 1.5 or true is not an integer, "true" is
// not a boolean. Every listed key is required; keys not listed are ignored.
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_args.hpp"
#include "common/host.hpp"
#include "common/json.hpp"

namespace kx4800::core {

// `args` is the call's argument object (null counts as an empty object).
// Progress channels are looked up in `app`. The error text names the key and
// the command.
std::expected<CommandArgs, std::string> read_arguments(std::string_view command,
                                                       std::span<const ArgSpec> specs, const Json& args,
                                                       AppHandle& app);

}  // namespace kx4800::core
