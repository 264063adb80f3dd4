#include "instruments/instrument_commands.hpp"
#include "instruments/slot_operations.hpp"

namespace kx4800::core {

asio::awaitable<CommandResult> disconnect_all_instruments(InstrumentState& state) {
  // One slot at a time, in slot order; the ports close after every slot is free.
  auto meter = co_await slot_operations::take(state.multimeter);
  auto supply = co_await slot_operations::take(state.power_supply);
  auto board = co_await slot_operations::take(state.relay_board);
  slot_operations::release(std::move(meter));
  slot_operations::release(std::move(supply));
  slot_operations::release(std::move(board));
  co_return Json(nullptr);
}

}  // namespace kx4800::core
