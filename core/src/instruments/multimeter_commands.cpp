/*
 * Multimeter commands: each one hands a lambda over the connected Bk2831e to slot_operations,
 * which locks the multimeter slot, answers the not-connected text for an empty slot and puts the
 * command's prefix before any driver error. Subsystem is a pointer to a member function that picks
 * voltage_dc or current_dc, so the auto-range and NPLC helpers serve both measurements with one
 * body. Commands with text arguments parse them before the slot is locked, so a bad argument fails
 * even on an empty slot and never waits behind another command.
 */
#include "instruments/instrument_commands.hpp"
#include "instruments/slot_operations.hpp"

namespace kx4800::core {
namespace {

using bk2831e::Bk2831e;
using Subsystem = bk2831e::MeasurableSubsystem& (Bk2831e::*)();

asio::awaitable<CommandResult> set_auto_range(InstrumentState& state, std::string prefix, bool enabled,
                                              Subsystem subsystem) {
  return slot_operations::run(state.multimeter, std::move(prefix), [enabled, subsystem](Bk2831e& meter) {
    return (meter.*subsystem)().set_auto_range(enabled);
  });
}

// A coroutine rather than a plain return of run's awaitable, so that a bad value can co_return its
// error before run is ever started.
asio::awaitable<CommandResult> set_nplc(InstrumentState& state, std::string prefix, std::string value,
                                        Subsystem subsystem) {
  // The argument is read before the slot is looked at.
  auto nplc = bk2831e::parse_nplc_value(value);
  // The error repeats the argument exactly as given, so "fast" answers "invalid NPLC value: fast"
  // and " 1 PLC" keeps its leading space.
  if (!nplc) co_return std::unexpected("invalid NPLC value: " + value);
  co_return co_await slot_operations::run(
      state.multimeter, std::move(prefix),
      [nplc = *nplc, subsystem](Bk2831e& meter) { return (meter.*subsystem)().set_nplc(nplc); });
}

}  // namespace

// The lambda owns the moved path until slot_operations::connect calls it, which happens only after
// the old client has been dropped.
asio::awaitable<CommandResult> connect_bk2831e(InstrumentState& state, std::string path) {
  return slot_operations::connect(
      state.multimeter, "connect BK2831E: ", [path = std::move(path)] { return Bk2831e::connect(path); });
}

asio::awaitable<CommandResult> disconnect_bk2831e(InstrumentState& state) {
  return slot_operations::disconnect(state.multimeter);
}

asio::awaitable<CommandResult> bk2831e_set_function(InstrumentState& state, std::string function) {
  auto wanted = bk2831e::parse_measurement_function(function);
  if (!wanted) co_return std::unexpected("invalid BK2831E function: " + function);
  co_return co_await slot_operations::run(
      state.multimeter,
      "BK2831E set function: ", [wanted = *wanted](Bk2831e& meter) { return meter.set_function(wanted); });
}

// A reading that is not finite goes through to_result_json and becomes null, so NaN and -INF both
// answer null.
asio::awaitable<CommandResult> bk2831e_fetch(InstrumentState& state) {
  return slot_operations::run(state.multimeter,
                              "BK2831E fetch: ", [](Bk2831e& meter) { return meter.fetch(); });
}

asio::awaitable<CommandResult> bk2831e_voltage_dc_set_auto_range(InstrumentState& state, bool enabled) {
  return set_auto_range(state, "BK2831E voltage DC auto range: ", enabled, &Bk2831e::voltage_dc);
}

asio::awaitable<CommandResult> bk2831e_voltage_dc_set_nplc(InstrumentState& state, std::string value) {
  return set_nplc(state, "BK2831E voltage DC NPLC: ", std::move(value), &Bk2831e::voltage_dc);
}

asio::awaitable<CommandResult> bk2831e_current_dc_set_auto_range(InstrumentState& state, bool enabled) {
  return set_auto_range(state, "BK2831E current DC auto range: ", enabled, &Bk2831e::current_dc);
}

asio::awaitable<CommandResult> bk2831e_current_dc_set_range(InstrumentState& state, double range) {
  return slot_operations::run(state.multimeter, "BK2831E current DC range: ", [range](Bk2831e& meter) {
    return meter.current_dc().set_range(range);
  });
}

asio::awaitable<CommandResult> bk2831e_current_dc_set_nplc(InstrumentState& state, std::string value) {
  return set_nplc(state, "BK2831E current DC NPLC: ", std::move(value), &Bk2831e::current_dc);
}

asio::awaitable<CommandResult> bk2831e_display_set_enabled(InstrumentState& state, bool enabled) {
  return slot_operations::run(state.multimeter, "BK2831E display enabled: ", [enabled](Bk2831e& meter) {
    return meter.display().set_enabled(enabled);
  });
}

}  // namespace kx4800::core
