#include "commands/instrument_handlers.hpp"

#include "instruments/instrument_commands.hpp"

namespace kx4800::core::instrument_handlers {

CommandResult list_serial_ports(CommandContext&, const CommandArgs& args) {
  return core::list_serial_ports(args.string("prefix"));
}

asio::awaitable<CommandResult> connect_bk2831e(CommandContext& context, const CommandArgs& args) {
  return core::connect_bk2831e(context.instruments, args.string("path"));
}

asio::awaitable<CommandResult> disconnect_bk2831e(CommandContext& context, const CommandArgs&) {
  return core::disconnect_bk2831e(context.instruments);
}

asio::awaitable<CommandResult> bk2831e_set_function(CommandContext& context, const CommandArgs& args) {
  return core::bk2831e_set_function(context.instruments, args.string("function"));
}

asio::awaitable<CommandResult> bk2831e_fetch(CommandContext& context, const CommandArgs&) {
  return core::bk2831e_fetch(context.instruments);
}

asio::awaitable<CommandResult> bk2831e_voltage_dc_set_auto_range(CommandContext& context,
                                                                 const CommandArgs& args) {
  return core::bk2831e_voltage_dc_set_auto_range(context.instruments, args.boolean("enabled"));
}

asio::awaitable<CommandResult> bk2831e_voltage_dc_set_nplc(CommandContext& context, const CommandArgs& args) {
  return core::bk2831e_voltage_dc_set_nplc(context.instruments, args.string("value"));
}

asio::awaitable<CommandResult> bk2831e_current_dc_set_auto_range(CommandContext& context,
                                                                 const CommandArgs& args) {
  return core::bk2831e_current_dc_set_auto_range(context.instruments, args.boolean("enabled"));
}

asio::awaitable<CommandResult> bk2831e_current_dc_set_range(CommandContext& context,
                                                            const CommandArgs& args) {
  return core::bk2831e_current_dc_set_range(context.instruments, args.float64("range"));
}

asio::awaitable<CommandResult> bk2831e_current_dc_set_nplc(CommandContext& context, const CommandArgs& args) {
  return core::bk2831e_current_dc_set_nplc(context.instruments, args.string("value"));
}

asio::awaitable<CommandResult> bk2831e_display_set_enabled(CommandContext& context, const CommandArgs& args) {
  return core::bk2831e_display_set_enabled(context.instruments, args.boolean("enabled"));
}

asio::awaitable<CommandResult> connect_hm310p(CommandContext& context, const CommandArgs& args) {
  return core::connect_hm310p(context.instruments, args.string("path"));
}

asio::awaitable<CommandResult> disconnect_hm310p(CommandContext& context, const CommandArgs&) {
  return core::disconnect_hm310p(context.instruments);
}

asio::awaitable<CommandResult> hm310p_set_output(CommandContext& context, const CommandArgs& args) {
  return core::hm310p_set_output(context.instruments, args.boolean("on"));
}

asio::awaitable<CommandResult> hm310p_set_voltage(CommandContext& context, const CommandArgs& args) {
  return core::hm310p_set_voltage(context.instruments, args.float64("volts"));
}

asio::awaitable<CommandResult> hm310p_set_current(CommandContext& context, const CommandArgs& args) {
  return core::hm310p_set_current(context.instruments, args.float64("amps"));
}

asio::awaitable<CommandResult> hm310p_set_ocp(CommandContext& context, const CommandArgs& args) {
  return core::hm310p_set_ocp(context.instruments, args.float64("amps"));
}

asio::awaitable<CommandResult> hm310p_set_ocp_enabled(CommandContext& context, const CommandArgs& args) {
  return core::hm310p_set_ocp_enabled(context.instruments, args.boolean("enabled"));
}

asio::awaitable<CommandResult> hm310p_get_status(CommandContext& context, const CommandArgs&) {
  return core::hm310p_get_status(context.instruments);
}

asio::awaitable<CommandResult> connect_relay_board(CommandContext& context, const CommandArgs& args) {
  return core::connect_relay_board(context.instruments, args.string("path"));
}

asio::awaitable<CommandResult> disconnect_relay_board(CommandContext& context, const CommandArgs&) {
  return core::disconnect_relay_board(context.instruments);
}

asio::awaitable<CommandResult> relay_board_open(CommandContext& context, const CommandArgs& args) {
  return core::relay_board_open(context.instruments, args.uint8("relay"));
}

asio::awaitable<CommandResult> relay_board_close(CommandContext& context, const CommandArgs& args) {
  return core::relay_board_close(context.instruments, args.uint8("relay"));
}

asio::awaitable<CommandResult> relay_board_set(CommandContext& context, const CommandArgs& args) {
  return core::relay_board_set(context.instruments, args.uint8("relay"), args.boolean("closed"));
}

asio::awaitable<CommandResult> relay_board_open_all(CommandContext& context, const CommandArgs&) {
  return core::relay_board_open_all(context.instruments);
}

asio::awaitable<CommandResult> disconnect_all_instruments(CommandContext& context, const CommandArgs&) {
  return core::disconnect_all_instruments(context.instruments);
}

}  // namespace kx4800::core::instrument_handlers
