/*
 * Drives the relay board client against RelayBoardSimulator and checks both the error text and the
 * lines the simulator received. Each test connects through the fixture and runs one coroutine at a
 * time on io_ with run. Between commands, configure changes how the simulator behaves: its
 * identity, echo, silence, answers, refused relays or a hook before answering. This lets one
 * connected board face several cases in turn. Every received list starts with "id", which connect
 * sends.
 */
#include <gtest/gtest.h>

#include <future>

#include "kx4800/simulators/relay_board_simulator.hpp"
#include "kx4800/simulators/run.hpp"
#include "relay_board/client.hpp"

using kx4800::simulators::RelayBoardSimulator;
using kx4800::simulators::run;
using relay_board::RelayBoard;
using namespace std::chrono_literals;

namespace {

// Where the board answers, a roomy line time-out keeps a loaded machine from
// turning an answer into a time-out; the board's own 200 ms is used where it
// stays silent.
class RelayBoardTest : public ::testing::Test {
 protected:
  // Runs RelayBoard::connect to completion on io_ and returns the failure instead of throwing, for
  // tests that expect a connect error.
  std::expected<RelayBoard, relay_board::Error> connect(std::chrono::nanoseconds line_timeout = 10s) {
    return run(io_, RelayBoard::connect(sim_.path(), line_timeout));
  }
  // Throws the error text on failure, so a test that needs a working board stops with the reason
  // instead of dereferencing an empty expected.
  RelayBoard connected(std::chrono::nanoseconds line_timeout = 10s) {
    auto board = connect(line_timeout);
    if (!board) throw std::runtime_error(board.error().message());
    return std::move(*board);
  }
  // The message of a failed operation, or "" when it succeeded.
  static std::string outcome(const std::expected<void, relay_board::Error>& result) {
    return result ? "" : result.error().message();
  }

  asio::io_context io_;
  RelayBoardSimulator sim_;
};

}  // namespace

// Text after the exact prefix is accepted, while a leading blank, a shortened prefix or lower case
// each fail with the raw line in the message.
TEST_F(RelayBoardTest, ConnectChecksTheIdentityPrefix) {
  const struct {
    std::string identity;
    std::string error;
  } cases[] = {
      {"KX4800-RELAY-CONTROLLER", ""},
      {"KX4800-RELAY-CONTROLLER 1.0", ""},
      {" KX4800-RELAY-CONTROLLER", "unexpected identity response:  KX4800-RELAY-CONTROLLER"},
      {"KX4800-RELAY", "unexpected identity response: KX4800-RELAY"},
      {"kx4800-relay-controller", "unexpected identity response: kx4800-relay-controller"},
  };
  for (const auto& c : cases) {
    // The same simulator is reconfigured and connected again for each case.
    sim_.configure([&](auto& config) { config.identity = c.identity; });
    auto board = connect();
    EXPECT_EQ(board ? "" : board.error().message(), c.error) << c.identity;
  }
}

TEST_F(RelayBoardTest, SilentBoardTimesOutAtConnect) {
  sim_.configure([](auto& config) { config.silent = true; });
  // Uses the default line time-out, so the message shows the board's own 200ms.
  auto board = run(io_, RelayBoard::connect(sim_.path()));
  ASSERT_FALSE(board);
  EXPECT_EQ(board.error().message(),
            R"(timeout after 200ms while waiting for response to "id"; partial buffer: "")");
}

TEST_F(RelayBoardTest, MissingPortIsAnOpenError) {
  auto board = run(io_, RelayBoard::connect("/nonexistent/ttyACM0"));
  ASSERT_FALSE(board);
  EXPECT_EQ(board.error().message(), "open serial port: No such file or directory");
}

TEST_F(RelayBoardTest, SendsOneLinePerRelayCommand) {
  auto board = connected();
  // open sends state 0 and close sends state 1, and set(3, true) sends "r3 1", so true means
  // closed.
  EXPECT_EQ(outcome(run(io_, board.open(7))), "");
  EXPECT_EQ(outcome(run(io_, board.close(7))), "");
  EXPECT_EQ(outcome(run(io_, board.set(3, true))), "");
  EXPECT_EQ(outcome(run(io_, board.set(3, false))), "");
  EXPECT_EQ(outcome(run(io_, board.open(49))), "");
  EXPECT_EQ(sim_.received_texts(), (std::vector<std::string>{"id", "r7 0", "r7 1", "r3 1", "r3 0", "r49 0"}));
}

TEST_F(RelayBoardTest, RelayAboveFortyNineIsRefusedBeforeSending) {
  auto board = connected();
  // Refused before sending: only the connect's "id" reaches the simulator.
  EXPECT_EQ(outcome(run(io_, board.open(50))), "relay index must be 0-49, got 50");
  EXPECT_EQ(outcome(run(io_, board.set(255, true))), "relay index must be 0-49, got 255");
  EXPECT_EQ(sim_.received_texts(), (std::vector<std::string>{"id"}));
}

TEST_F(RelayBoardTest, AnswersOtherThanOkAreUnexpected) {
  const struct {
    std::string answer;
    bool one_chunk;
    std::string error;
  } cases[] = {
      {"OK", true, ""},
      {"  OK\t", false, ""},
      {"OK.", false, R"(unexpected response to "r3 0": OK.)"},
      {"", false, R"(unexpected response to "r3 0": )"},
      {"\xFFOK", false, "unexpected response to \"r3 0\": \xEF\xBF\xBDOK"},
  };
  // Blanks and tabs around OK are accepted; anything else, an empty line included, is reported
  // with the line as read.
  auto board = connected();
  for (const auto& c : cases) {
    sim_.configure([&](auto& config) {
      config.relay_answer = c.answer;
      config.one_chunk = c.one_chunk;
    });
    EXPECT_EQ(outcome(run(io_, board.open(3))), c.error) << c.answer;
  }
}

TEST_F(RelayBoardTest, BoardWithoutEchoTimesOutOnTheAnswer) {
  // Uses kLineTimeout so the missing echo costs only the board's 200ms, which the expected text
  // spells out.
  auto board = connected(RelayBoard::kLineTimeout);
  // Configured after connect, so the identity exchange still had its echo.
  sim_.configure([](auto& config) { config.echo = false; });
  EXPECT_EQ(outcome(run(io_, board.open(1))),
            R"(timeout after 200ms while waiting for response to "r1 0"; partial buffer: "")");
}

TEST_F(RelayBoardTest, TimeoutCarriesThePartialLineAndEmptiesTheBuffer) {
  auto board = connected(1s);
  sim_.configure([](auto& config) { config.silent = true; });
  // Bytes with no line end, sent while silent; the time-out reports them quoted, with the quote
  // and CR escaped.
  sim_.send("par\"tial\r");
  EXPECT_EQ(outcome(run(io_, board.open(1))),
            R"(timeout after 1s while waiting for response to "r1 0"; partial buffer: "par\"tial\r")");
  // The next command succeeds, so the time-out dropped those bytes instead of leaving them to be
  // read as its echo.
  sim_.configure([](auto& config) { config.silent = false; });
  EXPECT_EQ(outcome(run(io_, board.open(2))), "");
}

TEST_F(RelayBoardTest, LateAnswerIsReadByTheNextCommandAsItsEcho) {
  auto board = connected(1s);
  std::promise<void> given_up;
  auto late = given_up.get_future().share();
  // Holds the answer to "r1 0" until the client has given up, for at most 10s.
  sim_.configure([late](auto& config) {
    config.before_answer = [late](const std::string& line) {
      if (line == "r1 0") late.wait_for(10s);
    };
  });
  EXPECT_EQ(outcome(run(io_, board.open(1))),
            R"(timeout after 1s while waiting for response to "r1 0"; partial buffer: "")");
  given_up.set_value();
  // id echo, identity, r1 0 echo, then the late OK.
  ASSERT_TRUE(sim_.wait_for_replies(4));
  // The leftover OK is taken as the echo of "r2 0", and the real echo is then read as the answer,
  // so the error shows "r2 0".
  EXPECT_EQ(outcome(run(io_, board.open(2))), R"(unexpected response to "r2 0": r2 0)");
}

TEST_F(RelayBoardTest, OpenAllStopsAtTheFirstRefusedRelay) {
  auto board = connected();
  sim_.configure([](auto& config) { config.refused = {10}; });
  // open_all goes relay by relay and stops at the refusal, so nothing after "r10 0" is sent.
  EXPECT_EQ(outcome(run(io_, board.open_all())), R"(unexpected response to "r10 0": ERR relay)");
  std::vector<std::string> expected{"id"};
  for (int relay = 0; relay <= 10; ++relay) expected.push_back("r" + std::to_string(relay) + " 0");
  EXPECT_EQ(sim_.received_texts(), expected);
}

TEST_F(RelayBoardTest, OpenAllOpensEveryRelayInOrder) {
  auto board = connected();
  EXPECT_EQ(outcome(run(io_, board.close(20))), "");
  EXPECT_TRUE(sim_.relays()[20]);
  EXPECT_EQ(outcome(run(io_, board.open_all())), "");
  EXPECT_EQ(sim_.relays(), std::vector<bool>(50, false));
  // One "id", one close of relay 20, then one open per relay 0 to 49.
  EXPECT_EQ(sim_.received_texts().size(), 1u + 1u + 50u);
  EXPECT_EQ(sim_.received_texts().back(), "r49 0");
}

TEST_F(RelayBoardTest, UnpluggedBoardIsAnIoErrorAndNothingHangs) {
  auto board = connected();
  sim_.unplug();
  const std::string error = outcome(run(io_, board.open(1)));
  // Either the write or the read may meet the unplugged board first, so both prefixes are
  // accepted.
  EXPECT_TRUE(error.starts_with("write command: ") || error.starts_with("read response: ")) << error;
}

TEST_F(RelayBoardTest, StoppedLineFailsTheWriteAtTheLineTimeOut) {
  auto board = connected(1s);
  sim_.hold_output(true);
  // With output held, the command cannot go out, and the write gives up at the 1s line time-out.
  EXPECT_EQ(outcome(run(io_, board.open(1))), "write command: write timed out");
  sim_.hold_output(false);
  EXPECT_EQ(outcome(run(io_, board.open(2))), "");
  // "r1 0" never reached the simulator, so the failed write left no partial line behind to spoil
  // "r2 0".
  EXPECT_EQ(sim_.received_texts(), (std::vector<std::string>{"id", "r2 0"}));
}
