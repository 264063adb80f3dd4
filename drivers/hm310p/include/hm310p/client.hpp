#pragma once
// The HM310P bench power supply over Modbus RTU (unit 1, 9600 baud, 1 s
// response time-out): ratings and decimal places read once at connect, set
// points checked against the ratings before anything is sent.
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "hm310p/error.hpp"
#include "hm310p/modbus.hpp"

namespace hm310p {

struct Status {
  bool lock = false;
  bool beep = false;
  bool ovp = false;
  bool ocp = false;
  bool opp = false;
  bool operator==(const Status &) const = default;
};

namespace registers {
inline constexpr std::uint16_t kOutput = 0x0001;
inline constexpr std::uint16_t kStatus = 0x0002;
inline constexpr std::uint16_t kIdentity = 0x0003;  // two identity words, then the decimal places
inline constexpr std::uint16_t kRatings = 0x0014;   // voltage, current, power (high word, low word)
inline constexpr std::uint16_t kOcpSetPoint = 0x0021;
inline constexpr std::uint16_t kVoltageSetPoint = 0x0030;
inline constexpr std::uint16_t kCurrentSetPoint = 0x0031;
inline constexpr std::uint16_t kOcpSwitch = 0x0043;
}  // namespace registers

class Hm310p {
 public:
  static constexpr std::uint32_t kBaud = 9600;
  static constexpr std::uint8_t kUnitId = 1;
  static constexpr std::chrono::seconds kResponseTimeout{1};

  // Opens the port on the calling coroutine's executor and reads the supply's
  // decimal places and ratings.
  static asio::awaitable<std::expected<Hm310p, Error>> connect(std::string path);

  asio::awaitable<std::expected<void, Error>> set_output(bool on);
  asio::awaitable<std::expected<void, Error>> set_voltage(double volts);
  asio::awaitable<std::expected<void, Error>> set_current(double amps);
  // Limited by the rated current, not by the current set point.
  asio::awaitable<std::expected<void, Error>> set_ocp(double amps);
  asio::awaitable<std::expected<void, Error>> set_ocp_enabled(bool on);
  asio::awaitable<std::expected<Status, Error>> get_status();

  // Releases the port.
  void close() &&;

  [[nodiscard]] double rated_voltage() const { return rated_voltage_; }
  [[nodiscard]] double rated_current() const { return rated_current_; }
  [[nodiscard]] double rated_power() const { return rated_power_; }
  [[nodiscard]] std::uint8_t voltage_decimals() const { return voltage_decimals_; }
  [[nodiscard]] std::uint8_t current_decimals() const { return current_decimals_; }
  [[nodiscard]] std::uint8_t power_decimals() const { return power_decimals_; }

 private:
  explicit Hm310p(Client client) : client_(std::move(client)) {}
  asio::awaitable<std::expected<void, Error>> write_set_point(std::string_view name, double value,
                                                              double limit, std::uint8_t decimals,
                                                              std::uint16_t address);

  double rated_voltage_ = 0;
  double rated_current_ = 0;
  double rated_power_ = 0;
  std::uint8_t voltage_decimals_ = 0;
  std::uint8_t current_decimals_ = 0;
  std::uint8_t power_decimals_ = 0;
  Client client_;
};

}  // namespace hm310p
