/*
 * Tests the instrument commands against simulated instruments on pseudo-terminals. Each command
 * coroutine is spawned on the fixture's runtime, and its result is flattened to one text, so each
 * expectation compares a JSON dump or "error: " followed by the message. The cases cover empty
 * slots, argument parsing before the slot lookup, prefixes on driver errors, connect and
 * disconnect, stalled lines, per-slot queueing, and the port listing's filter and sort.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include <filesystem>
#include <future>

#include "instruments/instrument_commands.hpp"
#include "kx4800/platform/runtime/runtime.hpp"
#include "kx4800/simulators/multimeter_simulator.hpp"
#include "kx4800/simulators/power_supply_simulator.hpp"
#include "kx4800/simulators/relay_board_simulator.hpp"

namespace core = kx4800::core;
using kx4800::simulators::MultimeterSimulator;
using kx4800::simulators::PowerSupplySimulator;
using kx4800::simulators::RelayBoardSimulator;
using namespace std::chrono_literals;

namespace {

// The outcome as one text: the JSON dump of an answer, or "error: " and the message.
std::string text(const core::CommandResult& result) {
  return result ? result->dump() : "error: " + result.error();
}

class InstrumentCommands : public ::testing::Test {
 protected:
  std::string call(asio::awaitable<core::CommandResult> command) {
    // use_future turns the coroutine's result into a std::future, and get blocks the test thread
    // until the command has finished on the runtime's io_context.
    return text(asio::co_spawn(runtime_.io(), std::move(command), asio::use_future).get());
  }
  void connect_all() {
    // An ASSERT in a void helper only returns from the helper, so callers carry on after a failed
    // connect.
    ASSERT_EQ(call(core::connect_bk2831e(state_, meter_.path())), "null");
    ASSERT_EQ(call(core::connect_hm310p(state_, supply_.path())), "null");
    ASSERT_EQ(call(core::connect_relay_board(state_, board_.path())), "null");
  }
  // Fills the relay slot with a board client whose line time-out (30 s instead
  // of 200 ms) a loaded machine cannot run out; for tests about what happens
  // after the connect. Answers "" or the connect's error.
  std::string place_board_with_roomy_time_out() {
    // Calls the driver directly to pass the 30 s time-out and fills the client without taking the
    // slot's mutex, so it belongs before any command is running.
    const auto connect = [this]() -> asio::awaitable<std::string> {
      auto board = co_await relay_board::RelayBoard::connect(board_.path(), 30s);
      if (!board) co_return board.error().message();
      state_.relay_board.client.emplace(std::move(*board));
      co_return "";
    };
    return asio::co_spawn(runtime_.io(), connect, asio::use_future).get();
  }

  // Declared first, so the simulators are destroyed last, after the runtime and the slots that use
  // their ports.
  MultimeterSimulator meter_;
  PowerSupplySimulator supply_;
  RelayBoardSimulator board_;
  // The ports belong to the runtime's io_context, so the slots go first.
  kx4800::platform::runtime::Runtime runtime_{2, 1};
  core::InstrumentState state_;
};

}  // namespace

// The awaitables in the array do not start when created; each one runs only when call spawns it,
// in array order.
TEST_F(InstrumentCommands, EmptySlotsAnswerNotConnectedAndDisconnectsAnswerNull) {
  auto& s = state_;
  struct {
    asio::awaitable<core::CommandResult> command;
    std::string outcome;
  } cases[] = {
      {core::bk2831e_set_function(s, "VOLT:DC"), "error: BK2831E is not connected"},
      {core::bk2831e_fetch(s), "error: BK2831E is not connected"},
      {core::bk2831e_voltage_dc_set_auto_range(s, true), "error: BK2831E is not connected"},
      {core::bk2831e_voltage_dc_set_nplc(s, "DEF"), "error: BK2831E is not connected"},
      {core::bk2831e_current_dc_set_auto_range(s, false), "error: BK2831E is not connected"},
      {core::bk2831e_current_dc_set_range(s, 20), "error: BK2831E is not connected"},
      {core::bk2831e_current_dc_set_nplc(s, "1"), "error: BK2831E is not connected"},
      {core::bk2831e_display_set_enabled(s, true), "error: BK2831E is not connected"},
      {core::hm310p_set_output(s, true), "error: HM310P is not connected"},
      {core::hm310p_set_voltage(s, 40), "error: HM310P is not connected"},
      {core::hm310p_set_current(s, 1), "error: HM310P is not connected"},
      {core::hm310p_set_ocp(s, 1), "error: HM310P is not connected"},
      {core::hm310p_set_ocp_enabled(s, true), "error: HM310P is not connected"},
      {core::hm310p_get_status(s), "error: HM310P is not connected"},
      {core::relay_board_open(s, 50), "error: relay board is not connected"},
      {core::relay_board_close(s, 1), "error: relay board is not connected"},
      {core::relay_board_set(s, 255, true), "error: relay board is not connected"},
      {core::relay_board_open_all(s), "error: relay board is not connected"},
      // Text arguments are read before the slot is looked at.
      {core::bk2831e_set_function(s, "VOLTAGE:DC"), "error: invalid BK2831E function: VOLTAGE:DC"},
      {core::bk2831e_voltage_dc_set_nplc(s, "fast"), "error: invalid NPLC value: fast"},
      {core::bk2831e_current_dc_set_nplc(s, " 1 PLC"), "error: invalid NPLC value:  1 PLC"},
      {core::disconnect_bk2831e(s), "null"},
      {core::disconnect_hm310p(s), "null"},
      {core::disconnect_relay_board(s), "null"},
      {core::disconnect_all_instruments(s), "null"},
  };
  // Moved because an awaitable cannot be copied.
  for (auto& c : cases) EXPECT_EQ(call(std::move(c.command)), c.outcome);
}

TEST_F(InstrumentCommands, MultimeterOperationsCarryTheirPrefix) {
  ASSERT_EQ(call(core::connect_bk2831e(state_, meter_.path())), "null");
  // The next four fetches use these answers in order: a finite number, NaN and -INF (both answer
  // null), then a text the driver cannot parse.
  meter_.configure([](auto& config) { config.fetch_answers = {"+1.5E-3", "nan", "-INF", "1.0 V"}; });
  // +1.5E-3 is dumped as 0.0015.
  EXPECT_EQ(call(core::bk2831e_fetch(state_)), "0.0015");
  EXPECT_EQ(call(core::bk2831e_fetch(state_)), "null");
  EXPECT_EQ(call(core::bk2831e_fetch(state_)), "null");
  EXPECT_EQ(call(core::bk2831e_fetch(state_)), R"(error: BK2831E fetch: parse error for fetch: "1.0 V")");
  // A quoted, lower-case function name is accepted, and the meter receives the canonical CURR:DC.
  EXPECT_EQ(call(core::bk2831e_set_function(state_, "\"curr:dc\"")), "null");
  EXPECT_EQ(meter_.function(), "CURR:DC");
  EXPECT_EQ(call(core::bk2831e_current_dc_set_nplc(state_, "def")), "null");
  EXPECT_EQ(call(core::bk2831e_current_dc_set_range(state_, 20)), "null");
  EXPECT_EQ(call(core::bk2831e_voltage_dc_set_nplc(state_, " \"MAX\" ")), "null");
  EXPECT_EQ(call(core::bk2831e_display_set_enabled(state_, false)), "null");
  auto lines = meter_.received_texts();
  // Only the last four lines are compared, because the connect and the earlier commands also wrote
  // to the meter.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{":CURR:DC:NPLC DEFault", ":CURR:DC:RANG 20", ":VOLT:DC:NPLC MAXimum",
                                      ":DISP:ENAB OFF"}));
}

TEST_F(InstrumentCommands, PowerSupplyOperationsCarryTheirPrefix) {
  ASSERT_EQ(call(core::connect_hm310p(state_, supply_.path())), "null");
  // A value of 8 in register 0x0002 shows up as only ocp true in the status below.
  supply_.set_register(0x0002, 8);
  EXPECT_EQ(call(core::hm310p_get_status(state_)),
            R"({"lock":false,"beep":false,"ovp":false,"ocp":true,"opp":false})");
  EXPECT_EQ(call(core::hm310p_set_voltage(state_, 40)),
            "error: HM310P set voltage: voltage must be between 0.000 and 32.000, got 40.000");
  EXPECT_EQ(call(core::hm310p_set_voltage(state_, 5)), "null");
  // 5 V is stored as 500 in register 0x0030.
  EXPECT_EQ(supply_.get_register(0x0030), 500);
  // The next request fails with exception code 4, which is reported with function code 0x06.
  supply_.queue_fault(PowerSupplySimulator::Exception{4});
  EXPECT_EQ(call(core::hm310p_set_output(state_, true)),
            "error: HM310P set output: modbus exception: FC=0x06 code=4");
  // A failed operation leaves the client in its slot.
  EXPECT_EQ(call(core::hm310p_set_output(state_, true)), "null");
  EXPECT_EQ(call(core::hm310p_set_current(state_, 11)),
            "error: HM310P set current: current must be between 0.000 and 10.000, got 11.000");
  EXPECT_EQ(call(core::hm310p_set_ocp(state_, 2.5)), "null");
  EXPECT_EQ(call(core::hm310p_set_ocp_enabled(state_, true)), "null");
  // 2.5 A is stored as 2500 in register 0x0021, and enabling OCP writes 1 to register 0x0043.
  EXPECT_EQ(supply_.get_register(0x0021), 2500);
  EXPECT_EQ(supply_.get_register(0x0043), 1);
}

TEST_F(InstrumentCommands, RelayChecksComeAfterTheSlotAndCarryTheRelayNumber) {
  ASSERT_EQ(place_board_with_roomy_time_out(), "");
  // The simulator refuses relay 10 and answers "ERR relay".
  board_.configure([](auto& config) { config.refused = {10}; });
  EXPECT_EQ(call(core::relay_board_open(state_, 49)), "null");
  // Relay 50 fails inside the driver before any line is sent, since received_texts below holds no
  // "r50".
  EXPECT_EQ(call(core::relay_board_open(state_, 50)),
            "error: relay board open 50: relay index must be 0-49, got 50");
  EXPECT_EQ(call(core::relay_board_close(state_, 3)), "null");
  EXPECT_EQ(call(core::relay_board_set(state_, 10, true)),
            R"(error: relay board set 10: unexpected response to "r10 1": ERR relay)");
  EXPECT_EQ(call(core::relay_board_set(state_, 3, false)), "null");
  // open_all sends relays upward from 0 and stops at the first refusal, relay 10, so nothing from
  // r11 on is sent.
  EXPECT_EQ(call(core::relay_board_open_all(state_)),
            R"(error: relay board open all: unexpected response to "r10 0": ERR relay)");
  EXPECT_EQ(board_.received_texts(),
            (std::vector<std::string>{"id", "r49 0", "r3 1", "r10 1", "r3 0", "r0 0", "r1 0", "r2 0", "r3 0",
                                      "r4 0", "r5 0", "r6 0", "r7 0", "r8 0", "r9 0", "r10 0"}));
}

TEST_F(InstrumentCommands, FailedConnectEmptiesTheSlot) {
  connect_all();
  // connect_all filled all three slots first, so each failure below also drops a working client.
  EXPECT_EQ(call(core::connect_bk2831e(state_, "/nonexistent/ttyUSB1")),
            "error: connect BK2831E: serial IO error: No such file or directory");
  EXPECT_EQ(call(core::connect_hm310p(state_, "/nonexistent/ttyUSB0")),
            "error: connect HM310P: open serial port: No such file or directory");
  // The board now reports identity "HM310P", which the relay driver rejects.
  board_.configure([](auto& config) { config.identity = "HM310P"; });
  EXPECT_EQ(call(core::connect_relay_board(state_, board_.path())),
            "error: connect relay board: unexpected identity response: HM310P");
  EXPECT_EQ(call(core::bk2831e_fetch(state_)), "error: BK2831E is not connected");
  EXPECT_EQ(call(core::hm310p_get_status(state_)), "error: HM310P is not connected");
  EXPECT_EQ(call(core::relay_board_open(state_, 1)), "error: relay board is not connected");
}

TEST_F(InstrumentCommands, ConnectingTheSamePathAgainSucceeds) {
  connect_all();
  // Connecting to the same paths again works, because each connect drops and closes the old client
  // before opening the port.
  connect_all();
  EXPECT_EQ(call(core::relay_board_open(state_, 1)), "null");
  EXPECT_EQ(call(core::hm310p_set_output(state_, false)), "null");
}

TEST_F(InstrumentCommands, DisconnectAllEmptiesEverySlotAndFreesThePorts) {
  connect_all();
  EXPECT_EQ(call(core::disconnect_all_instruments(state_)), "null");
  EXPECT_EQ(call(core::bk2831e_fetch(state_)), "error: BK2831E is not connected");
  EXPECT_EQ(call(core::hm310p_get_status(state_)), "error: HM310P is not connected");
  EXPECT_EQ(call(core::relay_board_open_all(state_)), "error: relay board is not connected");
  // Reconnecting after disconnect_all shows that all three ports were closed.
  connect_all();
  EXPECT_EQ(call(core::disconnect_hm310p(state_)), "null");
  EXPECT_EQ(call(core::disconnect_relay_board(state_)), "null");
  EXPECT_EQ(call(core::disconnect_bk2831e(state_)), "null");
}

TEST_F(InstrumentCommands, UnpluggedInstrumentFailsWithoutLosingTheSlot) {
  ASSERT_EQ(call(core::connect_relay_board(state_, board_.path())), "null");
  // After unplug the error can come from the write or the read, so both prefixes are accepted; the
  // second attempt shows the client stayed in its slot.
  board_.unplug();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string outcome = call(core::relay_board_open(state_, 1));
    EXPECT_TRUE(outcome.starts_with("error: relay board open 1: write command: ") ||
                outcome.starts_with("error: relay board open 1: read response: "))
        << outcome;
  }
}

TEST_F(InstrumentCommands, StoppedLinesFailTheirCommandsAndDisconnectStillWorks) {
  connect_all();
  // With output held, writes to all three lines time out.
  meter_.hold_output(true);
  supply_.hold_output(true);
  board_.hold_output(true);
  // One strand starts the commands in this order, so the disconnect queues behind them.
  const auto strand = asio::make_strand(runtime_.io());
  const auto spawn = [&](asio::awaitable<core::CommandResult> command) {
    return asio::co_spawn(strand, std::move(command), asio::use_future);
  };
  auto fetch = spawn(core::bk2831e_fetch(state_));
  auto status = spawn(core::hm310p_get_status(state_));
  auto relay = spawn(core::relay_board_open(state_, 1));
  // disconnect_all waits on each slot's mutex behind the command already holding it, so it answers
  // only after all three have failed.
  auto disconnect = spawn(core::disconnect_all_instruments(state_));
  EXPECT_EQ(
      text(fetch.get()),
      "error: BK2831E fetch: SCPI protocol error for :FETC?: write failed on attempt 0: serial IO error: "
      "write timed out");
  EXPECT_EQ(text(status.get()), "error: HM310P get status: write serial frame: write timed out");
  EXPECT_EQ(text(relay.get()), "error: relay board open 1: write command: write timed out");
  EXPECT_EQ(text(disconnect.get()), "null");
  EXPECT_EQ(call(core::bk2831e_fetch(state_)), "error: BK2831E is not connected");
  EXPECT_EQ(call(core::hm310p_get_status(state_)), "error: HM310P is not connected");
  EXPECT_EQ(call(core::relay_board_open(state_, 1)), "error: relay board is not connected");
}

TEST_F(InstrumentCommands, OneInstrumentsCommandsQueueWhileAnothersRunFreely) {
  ASSERT_EQ(call(core::connect_hm310p(state_, supply_.path())), "null");
  // The board holds its first answer back for as long as the supply takes.
  ASSERT_EQ(place_board_with_roomy_time_out(), "");

  // Fulfilled once set_voltage has finished; the board's hook waits on it while holding back its
  // answer to "r1 1".
  std::promise<void> voltage_set;
  auto voltage_done = voltage_set.get_future().share();
  std::atomic<bool> voltage_set_while_held{false};
  std::atomic<bool> second_command_sent_early{false};
  board_.configure([&, voltage_done](auto& config) {
    config.before_answer = [&, voltage_done](const std::string& line) {
      if (line != "r1 1") return;
      // True only if the supply command finished within 20 s while the relay slot was still held
      // by the first command.
      voltage_set_while_held = voltage_done.wait_for(20s) == std::future_status::ready;
      // Looks for 50 ms for "r2 1"; it must not arrive, because the second relay command waits on
      // the slot's mutex.
      second_command_sent_early = board_.input_pending(50ms);
    };
  });
  const auto spawn = [&](asio::awaitable<core::CommandResult> command) {
    return asio::co_spawn(runtime_.io(), std::move(command), asio::use_future);
  };
  auto first = spawn(core::relay_board_set(state_, 1, true));
  // Waiting for both lines makes sure the first command holds the slot before the second is
  // spawned, which fixes their order in the FIFO mutex.
  EXPECT_TRUE(board_.wait_for_lines(2));  // "id", then the first command: it holds the slot
  auto second = spawn(core::relay_board_set(state_, 2, true));
  auto voltage = spawn(core::hm310p_set_voltage(state_, 5));
  // The voltage command completes while the relay slot is still locked.
  EXPECT_EQ(text(voltage.get()), "null");
  voltage_set.set_value();
  EXPECT_EQ(text(first.get()), "null");
  EXPECT_EQ(text(second.get()), "null");
  EXPECT_TRUE(voltage_set_while_held);
  EXPECT_FALSE(second_command_sent_early);
  EXPECT_EQ(board_.received_texts(), (std::vector<std::string>{"id", "r1 1", "r2 1"}));
}

TEST(ListSerialPorts, FiltersByPrefixByteForByte) {
  // A pseudo-terminal that ignores its input, linked under several names in a temporary directory
  // that serves as the device root.
  struct Idle : kx4800::simulators::PtySimulator {
    void on_bytes(std::string_view) override {}
  } pty;
  const auto root = std::filesystem::temp_directory_path() / ("kx4800-list-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  // As bytes, \xF0\x9F\x98\x80 (one character) sorts before \xFF; as texts, after its replacement.
  for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyUSB\xFF", "ttyUSB\xF0\x9F\x98\x80"})
    pty.link_as(root / name);
  const kx4800::platform::serial::PortListingRoots roots{.devices = root, .sysfs_tty = std::nullopt};
  const std::string dir = root.string();
  EXPECT_EQ(text(core::list_serial_ports(dir + "/ttyACM", roots)), "[\"" + dir + "/ttyACM0\"]");
  // The lone \xFF byte comes back as the replacement character, which sorts before the four-byte
  // character once compared as text.
  EXPECT_EQ(text(core::list_serial_ports(dir + "/ttyUSB", roots)),
            "[\"" + dir + "/ttyUSB0\",\"" + dir + "/ttyUSB1\",\"" + dir + "/ttyUSB\xEF\xBF\xBD\",\"" + dir +
                "/ttyUSB\xF0\x9F\x98\x80\"]");
  // Prefix matching is case-sensitive.
  EXPECT_EQ(text(core::list_serial_ports(dir + "/TTYUSB", roots)), "[]");
  // An empty prefix keeps all five links.
  EXPECT_EQ(core::list_serial_ports("", roots)->size(), 5u);
  std::filesystem::remove_all(root);
  // Once the root is removed, listing fails and the message carries the "list serial ports: "
  // prefix.
  EXPECT_EQ(text(core::list_serial_ports("", roots)), "error: list serial ports: No such file or directory");
}
