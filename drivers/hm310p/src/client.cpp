/*
 * Drives the power supply through the Modbus client. connect opens the port, drops stale bytes,
 * then reads the decimal-place word before the ratings, because the ratings are scaled by those
 * decimals. Set points are checked in volts or amps against the stored ratings, scaled to a
 * register integer and written with function 06. Output, OCP switch and status each map to a
 * single register.
 */
#include "hm310p/client.hpp"

#include <asio/this_coro.hpp>

#include <cmath>

namespace hm310p {
namespace {

using kx4800::platform::serial::SerialPort;

double power_of_ten(std::uint8_t exponent) { return std::pow(10.0, exponent); }

}  // namespace

asio::awaitable<std::expected<Hm310p, Error>> Hm310p::connect(std::string path) {
  auto port = SerialPort::open(co_await asio::this_coro::executor, path, kBaud);
  if (!port) co_return std::unexpected(Error{Error::Io{"open serial port", port.error()}});
  // Stale bytes are dropped before the first exchange so that they cannot mix into its answer.
  if (auto error = port->discard_buffers())
    co_return std::unexpected(Error{Error::Io{"discard serial buffers", error}});
  Hm310p supply(Client(std::move(*port), kUnitId, kResponseTimeout));

  auto identity = co_await supply.client_.read_holding_registers(registers::kIdentity, 3);
  if (!identity) co_return std::unexpected(identity.error());
  // The third identity word packs one decimal count per nibble: bits 8 to 11 for voltage, 4 to 7
  // for current and 0 to 3 for power. For example, 0x0233 gives 2, 3 and 3.
  const std::uint16_t decimals = (*identity)[2];
  supply.voltage_decimals_ = static_cast<std::uint8_t>((decimals >> 8) & 0xF);
  supply.current_decimals_ = static_cast<std::uint8_t>((decimals >> 4) & 0xF);
  supply.power_decimals_ = static_cast<std::uint8_t>(decimals & 0xF);

  auto ratings = co_await supply.client_.read_holding_registers(registers::kRatings, 4);
  if (!ratings) co_return std::unexpected(ratings.error());
  const auto& w = *ratings;
  // With 2 voltage decimals, a raw 3200 reads as 32 V.
  supply.rated_voltage_ = w[0] / power_of_ten(supply.voltage_decimals_);
  supply.rated_current_ = w[1] / power_of_ten(supply.current_decimals_);
  // Power spans two registers, high word first: words 0x0001 and 0x86A0 make 100000, which with 3
  // decimals is 100 W.
  supply.rated_power_ = (w[2] * 65536.0 + w[3]) / power_of_ten(supply.power_decimals_);
  co_return supply;
}

asio::awaitable<std::expected<void, Error>> Hm310p::set_output(bool on) {
  // Returns the client's awaitable without awaiting it, so the supply must outlive the caller's
  // co_await.
  return client_.write_single_register(registers::kOutput, on ? 1 : 0);
}

asio::awaitable<std::expected<void, Error>> Hm310p::set_voltage(double volts) {
  return write_set_point("voltage", volts, rated_voltage_, voltage_decimals_, registers::kVoltageSetPoint);
}

asio::awaitable<std::expected<void, Error>> Hm310p::set_current(double amps) {
  return write_set_point("current", amps, rated_current_, current_decimals_, registers::kCurrentSetPoint);
}

asio::awaitable<std::expected<void, Error>> Hm310p::set_ocp(double amps) {
  return write_set_point("OCP", amps, rated_current_, current_decimals_, registers::kOcpSetPoint);
}

asio::awaitable<std::expected<void, Error>> Hm310p::set_ocp_enabled(bool on) {
  return client_.write_single_register(registers::kOcpSwitch, on ? 1 : 0);
}

asio::awaitable<std::expected<Status, Error>> Hm310p::get_status() {
  auto value = co_await client_.read_holding_registers(registers::kStatus, 1);
  if (!value) co_return std::unexpected(value.error());
  const std::uint16_t bits = (*value)[0];
  // Bits 0 to 4 fill lock, beep, ovp, ocp and opp in that order; higher bits are ignored.
  const auto bit = [&](int n) { return (bits >> n & 1) != 0; };
  co_return Status{bit(0), bit(1), bit(2), bit(3), bit(4)};
}

// Rvalue-qualified, so the supply must be moved from to close it, as in std::move(supply).close().
void Hm310p::close() && { client_.close(); }

asio::awaitable<std::expected<void, Error>> Hm310p::write_set_point(std::string_view name, double value,
                                                                    double limit, std::uint8_t decimals,
                                                                    std::uint16_t address) {
  // The range check is in engineering units: NaN fails isfinite, while 0 and the rating itself are
  // allowed.
  if (!std::isfinite(value) || value < 0 || value > limit)
    co_return std::unexpected(Error{Error::OutOfRange{std::string(name), 0.0, limit, value}});
  // std::round takes an exact half away from zero.
  const double raw = std::round(value * power_of_ten(decimals));
  // A value within the rating can still overflow the register when the decimals are many, so the
  // scaled value is checked again against 0 to 65535.
  if (!std::isfinite(raw) || raw < 0 || raw > 65535)
    co_return std::unexpected(Error{Error::RawOutOfRange{"register", raw, 16}});
  co_return co_await client_.write_single_register(address, static_cast<std::uint16_t>(raw));
}

}  // namespace hm310p
