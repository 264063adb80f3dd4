#include "bk2831e/transport.hpp"

#include <gtest/gtest.h>

#include "kx4800/drivers/text.hpp"
#include "kx4800/simulators/chatter.hpp"
#include "kx4800/simulators/multimeter_simulator.hpp"
#include "kx4800/simulators/run.hpp"

using bk2831e::ScpiTransport;
using kx4800::simulators::MultimeterSimulator;
using kx4800::simulators::run;
using namespace std::chrono_literals;
using Echo = MultimeterSimulator::Echo;

namespace {

// The meter answers within a generous per-line time-out, so a loaded machine
// cannot turn an answer into a time-out; silent-meter cases pass a short one.
// Retry pauses are shortened where a case retries, except where the real
// pause itself is shown.
class ScpiTransportTest : public ::testing::Test {
 protected:
  ScpiTransport open(std::chrono::nanoseconds timeout = 10s, std::chrono::nanoseconds retry_pause = 50ms) {
    auto transport = ScpiTransport::open(io_.get_executor(), sim_.path(), 38400, timeout, retry_pause);
    if (!transport) throw std::runtime_error(transport.error().message());
    return std::move(*transport);
  }
  void flush(ScpiTransport& transport) {
    run(io_, [&]() -> asio::awaitable<bool> {
      co_await transport.flush();
      co_return true;
    }());
  }
  static std::string text(const std::expected<std::string, bk2831e::Error>& result) {
    return result ? *result : "error: " + result.error().message();
  }
  static std::string text(const std::expected<void, bk2831e::Error>& result) {
    return result ? "" : "error: " + result.error().message();
  }

  asio::io_context io_;
  MultimeterSimulator sim_;
};

}  // namespace

TEST_F(ScpiTransportTest, QueryStripsAnEchoInAnyCaseOrTakesABareAnswer) {
  const struct {
    Echo echo;
    std::string line_end;
    std::string reading;
  } cases[] = {
      {Echo::Exact, "\r\n", "+1.0E+00"},
      {Echo::LowerCase, "\r\n", "+2.0E+00"},
      {Echo::None, "\n", "+3.0E+00"},
      {Echo::Exact, "\r\n", "  +4.0E+00 \t"},
  };
  auto transport = open();
  for (const auto& c : cases) {
    sim_.configure([&](auto& config) {
      config.echo = c.echo;
      config.line_end = c.line_end;
      config.reading = c.reading;
    });
    EXPECT_EQ(text(run(io_, transport.query(":FETC?"))),
              std::string(kx4800::drivers::trim_whitespace(c.reading)));
  }
  EXPECT_EQ(sim_.received_texts().size(), 4u);
}

TEST_F(ScpiTransportTest, PartialEchoIsRetriedAfterAPause) {
  auto transport = open(10s, 1s);
  sim_.configure([](auto& config) { config.scripted.push_back({":FE\r\n"}); });
  EXPECT_EQ(text(run(io_, transport.query(":FETC?"))), "+1.23450E+00");
  const auto lines = sim_.received();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, ":FETC?");
  EXPECT_EQ(lines[1].text, ":FETC?");
  // A lower bound the pause guarantees: the second attempt cannot reach the meter earlier.
  EXPECT_GE(lines[1].at - lines[0].at, 1s);
}

TEST_F(ScpiTransportTest, ThreeBadAttemptsReturnTheLastError) {
  {
    auto transport = open(10s, 100ms);
    sim_.configure([](auto& config) {
      config.scripted.push_back({":FX1\r\n"});
      config.scripted.push_back({"\r\n"});
      config.scripted.push_back({":F\r\n"});
    });
    EXPECT_EQ(text(run(io_, transport.query(":FETC?"))),
              R"(error: SCPI protocol error for :FETC?: partial echo on attempt 2: ":F")");
    const auto lines = sim_.received();
    ASSERT_EQ(lines.size(), 3u);
    // The pause before attempt k is k times the first one.
    EXPECT_GE(lines[1].at - lines[0].at, 100ms);
    EXPECT_GE(lines[2].at - lines[1].at, 200ms);
  }
  auto transport = open(100ms, 10ms);
  sim_.configure([](auto& config) { config.silent = true; });
  EXPECT_EQ(text(run(io_, transport.query(":FETC?"))),
            R"(error: SCPI timeout waiting for :FETC? after 100ms; buffer: "")");
  EXPECT_EQ(sim_.received_texts().size(), 6u);
}

TEST_F(ScpiTransportTest, TimeoutNamesTheConfiguredTimeAndTakesTheBuffer) {
  auto transport = open(2s);
  sim_.configure([](auto& config) { config.silent = true; });
  sim_.send("par\"tial");
  EXPECT_EQ(text(run(io_, transport.send_with_settle(":FUNC RES", 300ms))),
            R"(error: SCPI timeout waiting for :FUNC RES after 2s; buffer: "par\"tial")");
  sim_.configure([](auto& config) { config.silent = false; });
  EXPECT_EQ(text(run(io_, transport.query("*IDN?"))), "BK Precision,2831E,12345678,V1.2");
}

TEST_F(ScpiTransportTest, ALineLeftInTheBufferIsReadByTheNextExchange) {
  auto transport = open();
  sim_.configure([](auto& config) { config.scripted.push_back({"+1\r\n+2\r\n"}); });
  EXPECT_EQ(text(run(io_, transport.query(":FETC?"))), "+1");
  // The leftover answers the next query before the meter's own reply is read...
  EXPECT_EQ(text(run(io_, transport.query(":FETC?"))), "+2");
  // ... and that reply, still buffered, is taken as the acknowledgement of a set-up command.
  EXPECT_EQ(text(run(io_, transport.send_with_settle(":FUNC RES", 0ms))), "");
  ASSERT_TRUE(sim_.wait_for_replies(3));
  EXPECT_EQ(sim_.function(), "RES");
}

TEST_F(ScpiTransportTest, FlushDropsLeftovers) {
  auto transport = open();
  sim_.configure([](auto& config) { config.scripted.push_back({"+1\r\n+2\r\n"}); });
  EXPECT_EQ(text(run(io_, transport.query(":FETC?"))), "+1");
  flush(transport);
  sim_.configure([](auto& config) { config.reading = "+3"; });
  EXPECT_EQ(text(run(io_, transport.query(":FETC?"))), "+3");
  // The lone line feed of the flush may be discarded with the output buffer before it leaves.
  auto lines = sim_.received_texts();
  std::erase(lines, "");
  EXPECT_EQ(lines, (std::vector<std::string>{":FETC?", ":FETC?"}));
}

TEST_F(ScpiTransportTest, SetUpCommandHoldsTheNextCommandBack) {
  auto transport = open();
  const struct {
    std::string command;
    std::chrono::milliseconds settle;
  } cases[] = {{":FUNC RES", 300ms}, {":CURR:DC:RANG 20", 500ms}};
  for (const auto& c : cases) {
    EXPECT_EQ(text(run(io_, transport.send_with_settle(c.command, c.settle))), "");
    const auto acknowledged = sim_.last_reply_at();
    EXPECT_EQ(text(run(io_, transport.query(":FUNC?"))), "RES");
    // A lower bound the pacing guarantees: the next line cannot reach the meter earlier.
    EXPECT_GE(sim_.received().back().at - acknowledged, c.settle) << c.command;
  }
}

TEST_F(ScpiTransportTest, UnpluggedMeterFailsTheWriteAtOnce) {
  auto transport = open();
  sim_.unplug();
  const std::string outcome = text(run(io_, transport.query(":FETC?")));
  EXPECT_EQ(outcome,
            "error: SCPI protocol error for :FETC?: write failed on attempt 0: serial IO error: "
            "Input/output error");
}

TEST_F(ScpiTransportTest, StoppedLineFailsTheWriteAtTheLineTimeOut) {
  auto transport = open(100ms, 10ms);
  sim_.hold_output(true);
  EXPECT_EQ(
      text(run(io_, transport.query(":FETC?"))),
      "error: SCPI protocol error for :FETC?: write failed on attempt 0: serial IO error: write timed out");
  EXPECT_EQ(text(run(io_, transport.send_with_settle(":FUNC RES", 0ms))),
            "error: serial IO error: write timed out");
  flush(transport);
  sim_.hold_output(false);
  EXPECT_EQ(text(run(io_, transport.query("*IDN?"))), "BK Precision,2831E,12345678,V1.2");
}

TEST_F(ScpiTransportTest, ChatteringLineStillEndsEveryExchange) {
  auto transport = open(100ms, 10ms);
  sim_.configure([](auto& config) { config.silent = true; });
  {
    // Never a line end, and never 10 ms without a byte.
    kx4800::simulators::Chatter chatter(sim_, std::string(16, '~'), 1ms);
    flush(transport);
    const std::string outcome = text(run(io_, transport.query(":FETC?")));
    EXPECT_TRUE(outcome.starts_with(R"(error: SCPI timeout waiting for :FETC? after 100ms; buffer: "~)"))
        << outcome;
    auto lines = sim_.received_texts();
    std::erase(lines, "");  // the flush's lone line feed, when it got out
    EXPECT_EQ(lines, (std::vector<std::string>{":FETC?", ":FETC?", ":FETC?"}));
  }
  sim_.configure([](auto& config) { config.silent = false; });
  flush(transport);
  EXPECT_EQ(text(run(io_, transport.query("*IDN?"))), "BK Precision,2831E,12345678,V1.2");
}
