/*
 * Tests hm310p::Client itself, over a serial port opened on a PowerSupplySimulator with unit 1,
 * through read_holding_registers and write_single_register. Tables of queued faults pair each
 * corrupted, shortened, delayed or padded answer with the exact values or error text expected.
 * Later cases in a table run on the same client, so they also show that a failed exchange does not
 * spoil the next one. Further tests cover finding where an answer ends, stray frames, a lost port
 * and a stalled or noisy line.
 */
#include "hm310p/modbus.hpp"

#include <gtest/gtest.h>

#include "kx4800/simulators/chatter.hpp"
#include "kx4800/simulators/power_supply_simulator.hpp"
#include "kx4800/simulators/run.hpp"

using kx4800::simulators::PowerSupplySimulator;
using kx4800::simulators::run;
using namespace std::chrono_literals;
using Fault = PowerSupplySimulator::Fault;

namespace {

// Lets frames containing zero and high bytes be written as integer lists.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

class ModbusClient : public ::testing::Test {
 protected:
  // Answered exchanges end as soon as the frame is in, so a roomy time-out
  // costs nothing and holds on a loaded machine; cases that wait for the
  // time-out pass a shorter one (the supply's own 1 s is in the client tests).
  hm310p::Client client(std::chrono::nanoseconds timeout = 10s) {
    auto port = kx4800::platform::serial::SerialPort::open(io_.get_executor(), sim_.path(), 9600);
    if (!port) throw std::system_error(port.error());
    return hm310p::Client(std::move(*port), 1, timeout);
  }
  // Registers come out as decimal values, each followed by a space, and a failure as its message,
  // so one comparison covers both outcomes.
  std::string read_outcome(hm310p::Client& client, std::uint16_t start, std::uint16_t count) {
    auto result = run(io_, client.read_holding_registers(start, count));
    if (!result) return result.error().message();
    std::string text;
    for (auto value : *result) text += std::to_string(value) + " ";
    return text;
  }
  std::string write_outcome(hm310p::Client& client, std::uint16_t address, std::uint16_t value) {
    auto result = run(io_, client.write_single_register(address, value));
    return result ? "" : result.error().message();
  }

  asio::io_context io_;
  PowerSupplySimulator sim_;
};

}  // namespace

TEST_F(ModbusClient, ReadAnswersTheRegistersOrTheFirstFailedCheck) {
  sim_.set_register(0x10, 7);
  sim_.set_register(0x11, 0xBEEF);
  sim_.set_register(0x12, 9);
  const struct {
    std::optional<Fault> fault;
    std::string outcome;
  } cases[] = {
      {std::nullopt, "7 48879 9 "},
      {PowerSupplySimulator::Exception{2}, "modbus exception: FC=0x03 code=2"},
      {PowerSupplySimulator::RawBytes{bytes({0x01, 0x83, 0x02, 0xC0, 0xF1})},
       "modbus exception: FC=0x03 code=2"},
      {PowerSupplySimulator::WrongUnitId{2}, "unit ID mismatch: expected 1, got 2"},
      {PowerSupplySimulator::ReplacePdu{bytes({0x03, 0x04, 0, 1, 0, 2})},
       "byte count mismatch: expected 6, got 4"},
      {PowerSupplySimulator::Trailing{bytes({0x00, 0x11, 0x22})}, "7 48879 9 "},
      {std::nullopt, "7 48879 9 "},
  };
  {
    auto modbus = client();
    for (const auto& c : cases) {
      if (c.fault) sim_.queue_fault(*c.fault);
      // The plain cases before and after the faults show the client recovers, and the Trailing
      // case shows that bytes after a complete frame are dropped rather than parsed.
      EXPECT_EQ(read_outcome(modbus, 0x10, 3), c.outcome) << c.outcome;
    }
  }
  // The first request is checked byte for byte: unit 1, function 0x03, start 0x0010, count 3, then
  // the CRC low byte first.
  EXPECT_EQ(sim_.requests().front(), bytes({0x01, 0x03, 0x00, 0x10, 0x00, 0x03, 0x04, 0x0E}));

  const struct {
    Fault fault;
    std::string outcome;
  } unanswered[] = {
      {PowerSupplySimulator::Silence{}, "response timeout (500ms): no data received"},
      {PowerSupplySimulator::Truncate{4}, "response timeout (500ms): received 4 bytes but no valid frame"},
      {PowerSupplySimulator::CorruptCrc{}, "response timeout (500ms): received 11 bytes but no valid frame"},
      // Shorter than an exception answer: taken as it is once the time-out passed.
      {PowerSupplySimulator::ReplacePdu{bytes({0x83})}, "unexpected function code: expected 0x03, got 0x83"},
  };
  // None of the first three faults leaves a frame that checks out at its announced length, so each
  // waits the full 500 ms. The one-byte PDU 0x83 makes a 4-byte frame with a valid CRC, short of
  // the 5 an exception announces. It is taken as it is at the time-out, and the read parser
  // rejects its function code.
  auto modbus = client(500ms);
  for (const auto& c : unanswered) {
    sim_.queue_fault(c.fault);
    EXPECT_EQ(read_outcome(modbus, 0x10, 3), c.outcome) << c.outcome;
  }
}

TEST_F(ModbusClient, WriteExpectsItsRequestEchoed) {
  const struct {
    std::optional<Fault> fault;
    std::string outcome;
  } cases[] = {
      {std::nullopt, ""},
      {PowerSupplySimulator::ReplacePdu{bytes({0x06, 0x00, 0x30, 0x0C, 0x81})},
       "FC06 response mismatch at byte 4: expected 0x80, got 0x81"},
      {PowerSupplySimulator::ReplacePdu{bytes({0x03, 0x00, 0x30, 0x0C, 0x80})},
       "unexpected function code: expected 0x06, got 0x03"},
      {PowerSupplySimulator::Exception{4}, "modbus exception: FC=0x06 code=4"},
  };
  {
    auto modbus = client();
    for (const auto& c : cases) {
      if (c.fault) sim_.queue_fault(*c.fault);
      // Every case writes 0x0C80 to 0x0030. An answer that differs only in its last PDU byte fails
      // the echo check at byte 4, while one with another function code fails before the echo is
      // compared.
      EXPECT_EQ(write_outcome(modbus, 0x0030, 0x0C80), c.outcome) << c.outcome;
    }
  }
  EXPECT_EQ(sim_.get_register(0x0030), 0x0C80);
  // An answer shorter than its function's is waited for, then taken as it is.
  auto modbus = client(500ms);
  // The 4-byte PDU makes a 7-byte frame, short of the 8 that function 0x06 announces. It is only
  // taken at the time-out, and then the length check against the 5-byte request rejects it.
  sim_.queue_fault(PowerSupplySimulator::ReplacePdu{bytes({0x06, 0x00, 0x30, 0x0C})});
  EXPECT_EQ(write_outcome(modbus, 0x0030, 0x0C80), "response length mismatch: expected 5, got 4");
}

TEST_F(ModbusClient, AnswerWhosePrefixPassesTheCrcCheckIsReadWhole) {
  // In each of these answers the bytes up to the last but one also carry a valid CRC.
  const struct {
    std::uint16_t address;
    std::uint16_t value;
  } writes[] = {{0x0030, 13}, {0x0031, 12}, {0x0021, 1}};
  auto modbus = client();
  for (const auto& w : writes) {
    // A reader that stopped at the first valid CRC would cut each of these answers one byte short,
    // and the echo or length check would then fail.
    EXPECT_EQ(write_outcome(modbus, w.address, w.value), "") << w.address;
    EXPECT_EQ(sim_.get_register(w.address), w.value);
  }
  sim_.set_register(0x0002, 240);
  EXPECT_EQ(read_outcome(modbus, 0x0002, 1), "240 ");
}

TEST_F(ModbusClient, TrailingBytesAreDiscardedBeforeTheNextRequest) {
  auto modbus = client();
  EXPECT_EQ(write_outcome(modbus, 0x0001, 1), "");
  // A whole stray frame arriving after the answer would otherwise be taken as the next answer.
  sim_.send(kx4800::simulators::with_crc(bytes({0x01, 0x03, 0x02, 0x00, 0x99})));
  EXPECT_EQ(read_outcome(modbus, 0x0001, 1), "1 ");
}

TEST_F(ModbusClient, UnpluggedSupplyIsAnIoError) {
  auto modbus = client();
  sim_.unplug();
  const std::string outcome = write_outcome(modbus, 0x0001, 1);
  // A lost port can fail at any of transact's three steps, so only the context prefix of the I/O
  // error is checked.
  EXPECT_TRUE(outcome.starts_with("discard serial buffers: ") ||
              outcome.starts_with("write serial frame: ") || outcome.starts_with("read serial frame: "))
      << outcome;
}

TEST_F(ModbusClient, AnswerIsReadToTheLengthItsFunctionCodeGives) {
  // Every answer here ends in a CRC byte 0x00, so the answer without its last
  // byte passes the CRC check as well; taking it would cut the answer short.
  sim_.set_register(0x0002, 240);
  using PS = PowerSupplySimulator;
  const struct {
    bool write;
    std::uint16_t address;
    std::uint16_t value;  // the count, for a read
    Fault fault;
    std::string outcome;
  } cases[] = {
      {true, 0x0030, 13, PS::HoldBack{1, 20ms, ""}, ""},
      {false, 0x0002, 1, PS::HoldBack{1, 20ms, ""}, "240 "},
      {false, 0x0010, 1, PS::HoldBack{1, 20ms, bytes({0x83, 0x41})}, "modbus exception: FC=0x03 code=65"},
      {true, 0x0031, 5, PS::HoldBack{1, 20ms, bytes({0x86, 0x81})}, "modbus exception: FC=0x06 code=129"},
      {true, 0x0030, 13, PS::Trailing{bytes({0x00, 0x11})}, ""},
      {false, 0x0002, 1, PS::Trailing{bytes({0xB8, 0x00})}, "240 "},
  };
  auto modbus = client();
  for (const auto& c : cases) {
    // Each fault shapes one answer. The expected outcomes, such as exception codes 65 and 129 or
    // the value 240, come out only when the frame is read to its announced length instead of its
    // first valid CRC.
    sim_.queue_fault(c.fault);
    const std::string outcome =
        c.write ? write_outcome(modbus, c.address, c.value) : read_outcome(modbus, c.address, c.value);
    EXPECT_EQ(outcome, c.outcome) << c.address << " " << c.value;
  }
  EXPECT_EQ(sim_.get_register(0x0030), 13);
  // A last read on the same client shows that no leftover byte from the cases above is taken as an
  // answer.
  EXPECT_EQ(read_outcome(modbus, 0x0002, 1), "240 ");
}

TEST_F(ModbusClient, StoppedOrChatteringLineEndsTheExchangeAtTheTimeOut) {
  auto modbus = client(300ms);
  sim_.hold_output(true);
  // With the simulator's output held, write_all cannot finish before its deadline, so the exchange
  // fails before any read.
  EXPECT_EQ(write_outcome(modbus, 0x0001, 1), "write serial frame: write timed out");
  sim_.hold_output(false);
  EXPECT_EQ(write_outcome(modbus, 0x0001, 1), "");
  {
    // While the Chatter object lives, the line keeps bringing bytes that never form a frame. The
    // exchange must still end at the deadline and report how many bytes came.
    kx4800::simulators::Chatter chatter(sim_, std::string(16, '~'), 1ms);
    sim_.queue_fault(PowerSupplySimulator::Silence{});
    const std::string outcome = read_outcome(modbus, 0x0001, 1);
    EXPECT_TRUE(outcome.starts_with("response timeout (300ms): received ") &&
                outcome.ends_with(" bytes but no valid frame"))
        << outcome;
  }
  // Once the chatter stops, the next read succeeds, because transact discards whatever is left in
  // the buffers.
  EXPECT_EQ(read_outcome(modbus, 0x0001, 1), "1 ");
}
