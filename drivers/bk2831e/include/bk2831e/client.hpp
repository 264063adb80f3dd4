#pragma once
// The BK Precision 2831E bench multimeter: identify it, select what it
// measures, read a value, set ranges, integration times and the display.
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "bk2831e/error.hpp"
#include "bk2831e/subsystems.hpp"
#include "bk2831e/transport.hpp"
#include "bk2831e/types.hpp"

namespace bk2831e {

class Bk2831e {
 public:
  static constexpr std::uint32_t kBaud = 38400;
  static constexpr std::chrono::seconds kLineTimeout{2};

  // Opens the port (on the calling coroutine's executor), clears the line and
  // asks for the identity, which must not be empty.
  static asio::awaitable<std::expected<Bk2831e, Error>> connect(std::string path);
  // Identifies the instrument on an already open transport.
  static asio::awaitable<std::expected<Bk2831e, Error>> connect(ScpiTransport transport);

  explicit Bk2831e(const ScpiTransport& transport);

  // Asks which function is selected and changes it only when it differs.
  asio::awaitable<std::expected<void, Error>> set_function(MeasurementFunction function);
  asio::awaitable<std::expected<double, Error>> fetch();

  MeasurableSubsystem& voltage_dc() { return voltage_dc_; }
  MeasurableSubsystem& voltage_ac() { return voltage_ac_; }
  MeasurableSubsystem& current_dc() { return current_dc_; }
  MeasurableSubsystem& current_ac() { return current_ac_; }
  MeasurableSubsystem& resistance() { return resistance_; }
  MeasurableSubsystem& frequency() { return frequency_; }
  MeasurableSubsystem& period() { return period_; }
  DisplaySubsystem& display() { return display_; }

 private:
  MeasurableSubsystem voltage_dc_;
  MeasurableSubsystem voltage_ac_;
  MeasurableSubsystem current_dc_;
  MeasurableSubsystem current_ac_;
  MeasurableSubsystem resistance_;
  MeasurableSubsystem frequency_;
  MeasurableSubsystem period_;
  DisplaySubsystem display_;
  ScpiTransport transport_;
};

}  // namespace bk2831e
