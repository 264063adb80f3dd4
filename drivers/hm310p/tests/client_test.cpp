/*
 * Runs the Hm310p driver end to end against a PowerSupplySimulator reached through its serial
 * path. Each test connects, drives the supply with run on a private io_context, and checks both
 * the returned outcome and what the simulator recorded: registers, writes or raw requests. Faults
 * queued on the simulator shape the next answer, so connect failures, time-outs and recovery are
 * tested without hardware.
 */
#include "hm310p/client.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kx4800/simulators/power_supply_simulator.hpp"
#include "kx4800/simulators/run.hpp"

using hm310p::Hm310p;
using kx4800::simulators::PowerSupplySimulator;
using kx4800::simulators::run;

namespace {

class Hm310pClient : public ::testing::Test {
 protected:
  // Throws instead of returning an expected, so a failed connect aborts the test with the error's
  // message.
  Hm310p connected() {
    auto supply = run(io_, Hm310p::connect(sim_.path()));
    if (!supply) throw std::runtime_error(supply.error().message());
    return std::move(*supply);
  }
  // Success becomes the empty string and a failure its message, so each case compares one string.
  static std::string outcome(const std::expected<void, hm310p::Error>& result) {
    return result ? "" : result.error().message();
  }

  asio::io_context io_;
  PowerSupplySimulator sim_;
};

}  // namespace

TEST_F(Hm310pClient, ReadsDecimalPlacesAndRatingsAtConnect) {
  sim_.set_register(0x0005, 0x0210);
  sim_.set_register(0x0014, 3200);
  sim_.set_register(0x0015, 100);
  sim_.set_register(0x0016, 0x0001);
  sim_.set_register(0x0017, 0x0000);
  auto supply = connected();
  EXPECT_EQ(supply.voltage_decimals(), 2);
  EXPECT_EQ(supply.current_decimals(), 1);
  EXPECT_EQ(supply.power_decimals(), 0);
  EXPECT_EQ(supply.rated_voltage(), 32.0);
  EXPECT_EQ(supply.rated_current(), 10.0);
  // Registers 0x0016 and 0x0017 holding 1 and 0 are expected to read as 65536, so the pair is one
  // value with the first register as the high word.
  EXPECT_EQ(supply.rated_power(), 65536.0);
  // Connecting is expected to cost exactly two requests.
  EXPECT_EQ(sim_.requests().size(), 2u);
}

TEST_F(Hm310pClient, ConnectFailures) {
  auto missing = run(io_, Hm310p::connect("/nonexistent/ttyUSB0"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open serial port: No such file or directory");

  // The queued exception answers connect's read of function 0x03, and connect passes it on as its
  // own error.
  sim_.queue_fault(PowerSupplySimulator::Exception{2});
  auto refused = run(io_, Hm310p::connect(sim_.path()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "modbus exception: FC=0x03 code=2");
}

TEST_F(Hm310pClient, SilentSupplyTimesOutAfterOneSecond) {
  sim_.queue_fault(PowerSupplySimulator::Silence{});
  auto supply = run(io_, Hm310p::connect(sim_.path()));
  ASSERT_FALSE(supply);
  // With no answer at all, the supply's own one-second time-out is what ends the exchange.
  EXPECT_EQ(supply.error().message(), "response timeout (1s): no data received");
}

TEST_F(Hm310pClient, SetPointsAreCheckedScaledAndRounded) {
  // Voltage decimals 2 (rated 32 V), current decimals 3 (rated 10 A).
  sim_.set_register(0x0005, 0x0230);
  auto supply = connected();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    char which;  // v: voltage, c: current, o: OCP
    double value;
    std::uint16_t address;
    std::uint16_t raw;
    std::string error;
  } cases[] = {
      {'v', 5, 0x0030, 500, ""},
      {'v', 32, 0x0030, 3200, ""},
      {'v', -0.0, 0x0030, 0, ""},
      {'v', 12.345, 0x0030, 1235, ""},
      {'v', 32.001, 0, 0, "voltage must be between 0.000 and 32.000, got 32.001"},
      {'v', 40, 0, 0, "voltage must be between 0.000 and 32.000, got 40.000"},
      {'v', -0.001, 0, 0, "voltage must be between 0.000 and 32.000, got -0.001"},
      {'v', nan, 0, 0, "voltage must be between 0.000 and 32.000, got NaN"},
      {'v', inf, 0, 0, "voltage must be between 0.000 and 32.000, got inf"},
      {'c', 0.0125, 0x0031, 13, ""},
      {'c', 10.5, 0, 0, "current must be between 0.000 and 10.000, got 10.500"},
      {'o', 10, 0x0021, 10000, ""},
      {'o', 10.001, 0, 0, "OCP must be between 0.000 and 10.000, got 10.001"},
  };
  // The write count is taken before each case, so a rejected value is shown to send nothing, and
  // an accepted one exactly one write of the scaled, rounded raw value: for example 12.345 V at
  // two decimals is written as 1235.
  for (const auto& c : cases) {
    const auto writes_before = sim_.writes().size();
    auto result = run(io_, c.which == 'v'   ? supply.set_voltage(c.value)
                           : c.which == 'c' ? supply.set_current(c.value)
                                            : supply.set_ocp(c.value));
    EXPECT_EQ(outcome(result), c.error) << c.which << " " << c.value;
    const auto writes = sim_.writes();
    if (c.error.empty()) {
      ASSERT_EQ(writes.size(), writes_before + 1);
      EXPECT_EQ(writes.back(), std::pair(c.address, c.raw)) << c.value;
    } else {
      EXPECT_EQ(writes.size(), writes_before) << "nothing is sent for " << c.value;
    }
  }
}

TEST_F(Hm310pClient, OcpIsLimitedByTheRatingNotTheCurrentSetPoint) {
  auto supply = connected();
  // The OCP limit is the rated current, so 5 A passes even after the current set point is lowered
  // to 1 A.
  EXPECT_EQ(outcome(run(io_, supply.set_current(1))), "");
  EXPECT_EQ(outcome(run(io_, supply.set_ocp(5))), "");
  EXPECT_EQ(sim_.get_register(0x0021), 5000);
}

TEST_F(Hm310pClient, SwitchesWriteOneOrZero) {
  auto supply = connected();
  EXPECT_EQ(outcome(run(io_, supply.set_output(true))), "");
  // The whole request frame is compared, with unit 1, function 0x06, register 0x0001, value 1, and
  // the CRC low byte first.
  EXPECT_EQ(sim_.requests().back(), std::string("\x01\x06\x00\x01\x00\x01\x19\xCA", 8));
  EXPECT_EQ(outcome(run(io_, supply.set_ocp_enabled(true))), "");
  EXPECT_EQ(sim_.get_register(0x0043), 1);
  EXPECT_EQ(outcome(run(io_, supply.set_output(false))), "");
  EXPECT_EQ(sim_.get_register(0x0001), 0);
}

TEST_F(Hm310pClient, StatusTakesBitsZeroToFour) {
  auto supply = connected();
  const struct {
    std::uint16_t value;
    hm310p::Status status;
  } cases[] = {
      {0x0008, {.ocp = true}},
      {0x0002, {.beep = true}},
      {0x0020, {}},
      {0xFFFF, {true, true, true, true, true}},
  };
  // Only bits zero to four count: 0x0020 sets no flag, while 0xFFFF sets all five.
  for (const auto& c : cases) {
    sim_.set_register(0x0002, c.value);
    auto status = run(io_, supply.get_status());
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, c.status) << c.value;
  }
}

TEST_F(Hm310pClient, StaysUsableAfterAModbusError) {
  auto supply = connected();
  // The corrupted answer never checks out, so the exchange waits out the time-out. The following
  // request succeeding shows that transact discards the leftover bytes and the client stays
  // usable.
  sim_.queue_fault(PowerSupplySimulator::CorruptCrc{});
  EXPECT_EQ(outcome(run(io_, supply.set_output(true))),
            "response timeout (1s): received 8 bytes but no valid frame");
  EXPECT_EQ(outcome(run(io_, supply.set_output(true))), "");
}
