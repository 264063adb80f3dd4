/*
 * Power-supply commands: each wraps one Hm310p call in slot_operations::run on the power_supply
 * slot. Commands for this supply queue behind one another, while the other instruments' slots stay
 * free. No argument is checked here; range errors, such as 40 V against a 32 V limit, come back
 * from the driver after the command's prefix.
 */
#include "instruments/instrument_commands.hpp"
#include "instruments/slot_operations.hpp"

namespace kx4800::core {

using hm310p::Hm310p;

// A failed connect leaves the slot empty, because the old client is reset before the new port is
// opened.
asio::awaitable<CommandResult> connect_hm310p(InstrumentState& state, std::string path) {
  return slot_operations::connect(
      state.power_supply, "connect HM310P: ", [path = std::move(path)] { return Hm310p::connect(path); });
}

asio::awaitable<CommandResult> disconnect_hm310p(InstrumentState& state) {
  return slot_operations::disconnect(state.power_supply);
}

asio::awaitable<CommandResult> hm310p_set_output(InstrumentState& state, bool on) {
  return slot_operations::run(state.power_supply,
                              "HM310P set output: ", [on](Hm310p& supply) { return supply.set_output(on); });
}

asio::awaitable<CommandResult> hm310p_set_voltage(InstrumentState& state, double volts) {
  return slot_operations::run(state.power_supply, "HM310P set voltage: ", [volts](Hm310p& supply) {
    return supply.set_voltage(volts);
  });
}

asio::awaitable<CommandResult> hm310p_set_current(InstrumentState& state, double amps) {
  return slot_operations::run(state.power_supply, "HM310P set current: ", [amps](Hm310p& supply) {
    return supply.set_current(amps);
  });
}

asio::awaitable<CommandResult> hm310p_set_ocp(InstrumentState& state, double amps) {
  return slot_operations::run(state.power_supply,
                              "HM310P set OCP: ", [amps](Hm310p& supply) { return supply.set_ocp(amps); });
}

asio::awaitable<CommandResult> hm310p_set_ocp_enabled(InstrumentState& state, bool enabled) {
  return slot_operations::run(state.power_supply, "HM310P set OCP enabled: ", [enabled](Hm310p& supply) {
    return supply.set_ocp_enabled(enabled);
  });
}

// run turns the driver's status into the five-flag Hm310pStatus object through to_result_json.
asio::awaitable<CommandResult> hm310p_get_status(InstrumentState& state) {
  return slot_operations::run(state.power_supply,
                              "HM310P get status: ", [](Hm310p& supply) { return supply.get_status(); });
}

}  // namespace kx4800::core
