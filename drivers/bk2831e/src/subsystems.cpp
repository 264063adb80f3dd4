/*
 * Builds set-up command lines by joining a subsystem's prefix with a command and its argument.
 * Each line goes through send_with_settle with the quiet time the meter needs before the next
 * command.
 */
#include "bk2831e/subsystems.hpp"

#include <string>

namespace bk2831e {
namespace {

using namespace std::chrono_literals;

// Quiet time the meter needs after a set-up command and after a fixed range.
constexpr auto kSetupQuiet = 300ms;
// A fixed range gets a longer quiet than the other set-up commands.
constexpr auto kRangeQuiet = 500ms;

const char* on_off(bool on) { return on ? "ON" : "OFF"; }

}  // namespace

asio::awaitable<std::expected<void, Error>> MeasurableSubsystem::set_auto_range(bool on) {
  return transport_.send_with_settle(std::string(prefix_) + ":RANG:AUTO " + on_off(on), kSetupQuiet);
}

asio::awaitable<std::expected<void, Error>> MeasurableSubsystem::set_range(double range) {
  // write_number keeps the range out of exponent form, e.g. 0.2 gives ":CURR:DC:RANG 0.2".
  return transport_.send_with_settle(std::string(prefix_) + ":RANG " + write_number(range), kRangeQuiet);
}

asio::awaitable<std::expected<void, Error>> MeasurableSubsystem::set_nplc(NplcValue value) {
  return transport_.send_with_settle(std::string(prefix_) + ":NPLC " + to_text(value), kSetupQuiet);
}

asio::awaitable<std::expected<void, Error>> DisplaySubsystem::set_enabled(bool on) {
  return transport_.send_with_settle(std::string(":DISP:ENAB ") + on_off(on), kSetupQuiet);
}

}  // namespace bk2831e
