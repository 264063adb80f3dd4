#include <gtest/gtest.h>

#include <future>

#include "commands/command_dispatcher_factory.hpp"
#include "common/testing/fake_app_handle.hpp"
#include "kx4800/simulators/power_supply_simulator.hpp"
#include "kx4800/simulators/relay_board_simulator.hpp"

namespace kx4800::core {
namespace {

using namespace std::chrono_literals;

// The instrument commands as the pages reach them: through the dispatcher and its argument reading.
class BoundInstrumentCommands : public ::testing::Test {
 protected:
  std::string call(std::string_view name, const Json& args) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answered = promise->get_future();
    EXPECT_TRUE(
        dispatcher_->dispatch(name, args, [promise](CommandResult result) { promise->set_value(result); }));
    if (answered.wait_for(10s) != std::future_status::ready) return "no answer";
    auto result = answered.get();
    return result ? result->dump() : "error: " + result.error();
  }

  simulators::RelayBoardSimulator board_;
  simulators::PowerSupplySimulator supply_;
  testing::FakeAppHandle app_;
  platform::runtime::Runtime runtime_{2, 1};
  Kx4800DevicesState devices_;
  FirmwareUploadState uploads_;
  InstrumentState instruments_;
  std::unique_ptr<CommandDispatcher> dispatcher_ =
      make_command_dispatcher(CommandContext{app_, runtime_, devices_, uploads_, instruments_});
};

}  // namespace

TEST_F(BoundInstrumentCommands, RelayNumbersOutsideEightBitsNeverReachTheBoard) {
  ASSERT_EQ(call("connect_relay_board", {{"path", board_.path()}}), "null");
  EXPECT_EQ(call("relay_board_open", {{"relay", 49}}), "null");
  EXPECT_EQ(call("relay_board_open", {{"relay", 50}}),
            "error: relay board open 50: relay index must be 0-49, got 50");
  for (const Json& relay : {Json(256), Json(-1), Json(1.5), Json("1")})
    EXPECT_TRUE(call("relay_board_set", {{"relay", relay}, {"closed", true}}).starts_with("error: "))
        << relay;
  EXPECT_EQ(call("relay_board_set", {{"relay", 7}, {"closed", false}}), "null");
  EXPECT_EQ(board_.received_texts(), (std::vector<std::string>{"id", "r49 0", "r7 0"}));
}

TEST_F(BoundInstrumentCommands, StatusKeepsItsKeyOrder) {
  ASSERT_EQ(call("connect_hm310p", {{"path", supply_.path()}}), "null");
  supply_.set_register(0x0002, 0x0002);
  EXPECT_EQ(call("hm310p_get_status", Json::object()),
            R"({"lock":false,"beep":true,"ovp":false,"ocp":false,"opp":false})");
  EXPECT_EQ(call("disconnect_all_instruments", Json::object()), "null");
  EXPECT_EQ(call("hm310p_get_status", Json::object()), "error: HM310P is not connected");
  EXPECT_EQ(call("list_serial_ports", {{"prefix", "/nonexistent/"}}), "[]");
}

}  // namespace kx4800::core
