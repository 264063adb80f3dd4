#pragma once
// The bench-instrument commands. Each decodes nothing itself (the bridge has
// read the arguments), takes its instrument's slot for the whole operation
// and answers null, a value, or one English error text.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/command_result.hpp"
#include "instruments/instrument_state.hpp"
#include "kx4800/platform/serial/port_listing.hpp"

namespace kx4800::core {

// Multimeter.
asio::awaitable<CommandResult> connect_bk2831e(InstrumentState& state, std::string path);
asio::awaitable<CommandResult> disconnect_bk2831e(InstrumentState& state);
asio::awaitable<CommandResult> bk2831e_set_function(InstrumentState& state, std::string function);
// A reading that is not finite answers null.
asio::awaitable<CommandResult> bk2831e_fetch(InstrumentState& state);
asio::awaitable<CommandResult> bk2831e_voltage_dc_set_auto_range(InstrumentState& state, bool enabled);
asio::awaitable<CommandResult> bk2831e_voltage_dc_set_nplc(InstrumentState& state, std::string value);
asio::awaitable<CommandResult> bk2831e_current_dc_set_auto_range(InstrumentState& state, bool enabled);
asio::awaitable<CommandResult> bk2831e_current_dc_set_range(InstrumentState& state, double range);
asio::awaitable<CommandResult> bk2831e_current_dc_set_nplc(InstrumentState& state, std::string value);
asio::awaitable<CommandResult> bk2831e_display_set_enabled(InstrumentState& state, bool enabled);

// Power supply.
asio::awaitable<CommandResult> connect_hm310p(InstrumentState& state, std::string path);
asio::awaitable<CommandResult> disconnect_hm310p(InstrumentState& state);
asio::awaitable<CommandResult> hm310p_set_output(InstrumentState& state, bool on);
asio::awaitable<CommandResult> hm310p_set_voltage(InstrumentState& state, double volts);
asio::awaitable<CommandResult> hm310p_set_current(InstrumentState& state, double amps);
asio::awaitable<CommandResult> hm310p_set_ocp(InstrumentState& state, double amps);
asio::awaitable<CommandResult> hm310p_set_ocp_enabled(InstrumentState& state, bool enabled);
// An Hm310pStatus object.
asio::awaitable<CommandResult> hm310p_get_status(InstrumentState& state);

// Relay board.
asio::awaitable<CommandResult> connect_relay_board(InstrumentState& state, std::string path);
asio::awaitable<CommandResult> disconnect_relay_board(InstrumentState& state);
asio::awaitable<CommandResult> relay_board_open(InstrumentState& state, std::uint8_t relay);
asio::awaitable<CommandResult> relay_board_close(InstrumentState& state, std::uint8_t relay);
asio::awaitable<CommandResult> relay_board_set(InstrumentState& state, std::uint8_t relay, bool closed);
asio::awaitable<CommandResult> relay_board_open_all(InstrumentState& state);

// Empties the three slots one after the other and closes their ports.
asio::awaitable<CommandResult> disconnect_all_instruments(InstrumentState& state);

// Synchronous: the ports whose path begins with `prefix` (byte for byte).
CommandResult list_serial_ports(std::string_view prefix,
                                const platform::serial::PortListingRoots& roots = {});

}  // namespace kx4800::core
