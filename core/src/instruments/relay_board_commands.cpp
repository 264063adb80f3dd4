/*
 * Relay-board commands on the relay_board slot, run through slot_operations. The relay number goes
 * into each error prefix, so a failure reads like "relay board open 50: ...". The number's range
 * is checked by the driver after the slot is locked, not here.
 */
#include <string>

#include "instruments/instrument_commands.hpp"
#include "instruments/slot_operations.hpp"

namespace kx4800::core {

using relay_board::RelayBoard;

asio::awaitable<CommandResult> connect_relay_board(InstrumentState& state, std::string path) {
  return slot_operations::connect(state.relay_board, "connect relay board: ", [path = std::move(path)] {
    return RelayBoard::connect(path);
  });
}

asio::awaitable<CommandResult> disconnect_relay_board(InstrumentState& state) {
  return slot_operations::disconnect(state.relay_board);
}

asio::awaitable<CommandResult> relay_board_open(InstrumentState& state, std::uint8_t relay) {
  // std::to_string formats the uint8_t as a number, so relay 3 gives "relay board open 3: " and
  // not a control character.
  return slot_operations::run(state.relay_board, "relay board open " + std::to_string(relay) + ": ",
                              [relay](RelayBoard& board) { return board.open(relay); });
}

asio::awaitable<CommandResult> relay_board_close(InstrumentState& state, std::uint8_t relay) {
  return slot_operations::run(state.relay_board, "relay board close " + std::to_string(relay) + ": ",
                              [relay](RelayBoard& board) { return board.close(relay); });
}

asio::awaitable<CommandResult> relay_board_set(InstrumentState& state, std::uint8_t relay, bool closed) {
  return slot_operations::run(state.relay_board, "relay board set " + std::to_string(relay) + ": ",
                              [relay, closed](RelayBoard& board) { return board.set(relay, closed); });
}

asio::awaitable<CommandResult> relay_board_open_all(InstrumentState& state) {
  return slot_operations::run(state.relay_board,
                              "relay board open all: ", [](RelayBoard& board) { return board.open_all(); });
}

}  // namespace kx4800::core
