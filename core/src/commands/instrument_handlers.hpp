#pragma once
// The instrument commands as the command table binds them: each reads its
// arguments by the keys of its table row and calls the command of
// instrument_commands.hpp on the context's InstrumentState.
#include <asio/awaitable.hpp>

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"
#include "common/command_result.hpp"

namespace kx4800::core::instrument_handlers {

CommandResult list_serial_ports(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> connect_bk2831e(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> disconnect_bk2831e(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> bk2831e_set_function(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> bk2831e_fetch(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> bk2831e_voltage_dc_set_auto_range(CommandContext& context,
                                                                 const CommandArgs& args);
asio::awaitable<CommandResult> bk2831e_voltage_dc_set_nplc(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> bk2831e_current_dc_set_auto_range(CommandContext& context,
                                                                 const CommandArgs& args);
asio::awaitable<CommandResult> bk2831e_current_dc_set_range(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> bk2831e_current_dc_set_nplc(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> bk2831e_display_set_enabled(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> connect_hm310p(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> disconnect_hm310p(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> hm310p_set_output(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> hm310p_set_voltage(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> hm310p_set_current(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> hm310p_set_ocp(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> hm310p_set_ocp_enabled(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> hm310p_get_status(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> connect_relay_board(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> disconnect_relay_board(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> relay_board_open(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> relay_board_close(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> relay_board_set(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> relay_board_open_all(CommandContext& context, const CommandArgs& args);
asio::awaitable<CommandResult> disconnect_all_instruments(CommandContext& context, const CommandArgs& args);

}  // namespace kx4800::core::instrument_handlers
