/*
 * Tests the driver against a multimeter simulator through the fixture's io_context, checking
 * results and error texts together with the lines the simulator received. The helpers turn results
 * into message strings, with an empty string for success. They also pick out the lines sent after
 * the identity query, or only the non-empty lines, because the lone line feed from connect's flush
 * may or may not get through.
 */
#include "bk2831e/client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kx4800/simulators/multimeter_simulator.hpp"
#include "kx4800/simulators/run.hpp"

using bk2831e::Bk2831e;
using bk2831e::MeasurementFunction;
using bk2831e::NplcValue;
using kx4800::simulators::MultimeterSimulator;
using kx4800::simulators::run;

namespace {

class Bk2831eClient : public ::testing::Test {
 protected:
  // Connects through run on io_ and throws with the error message, so a failed connect stops the
  // test.
  Bk2831e connected() {
    auto meter = run(io_, Bk2831e::connect(sim_.path()));
    if (!meter) throw std::runtime_error(meter.error().message());
    return std::move(*meter);
  }
  static std::string outcome(const std::expected<void, bk2831e::Error>& result) {
    return result ? "" : result.error().message();
  }
  // Lines sent after the identity query of the connect.
  std::vector<std::string> sent_after_connect() {
    auto lines = sim_.received_texts();
    auto identity = std::find(lines.begin(), lines.end(), "*IDN?");
    // With no identity query found, the list is empty.
    return {identity == lines.end() ? lines.end() : identity + 1, lines.end()};
  }
  // The flush's lone line feed may be discarded with the output buffer before it leaves.
  std::vector<std::string> non_empty_lines() {
    auto lines = sim_.received_texts();
    std::erase(lines, "");
    return lines;
  }

  asio::io_context io_;
  MultimeterSimulator sim_;
};

}  // namespace

TEST_F(Bk2831eClient, ConnectFlushesThenAsksForTheIdentity) {
  connected();
  // Only the identity query remains once the flush's possibly empty line is dropped.
  EXPECT_EQ(non_empty_lines(), (std::vector<std::string>{"*IDN?"}));
}

TEST_F(Bk2831eClient, ConnectFailures) {
  auto missing = run(io_, Bk2831e::connect("/nonexistent/ttyUSB1"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "serial IO error: No such file or directory");

  // An identity made only of blanks trims to nothing and is refused.
  sim_.configure([](auto& config) { config.identity = "   "; });
  auto blank = run(io_, Bk2831e::connect(sim_.path()));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "SCPI protocol error for *IDN?: empty identity response");
}

TEST_F(Bk2831eClient, SetFunctionSendsOnlyWhenTheFunctionDiffers) {
  auto meter = connected();
  // Quoted, lower-case and padded answers all name VoltageDc, so each call only queries.
  for (std::string answer : {"VOLT:DC", "\"volt:dc\"", "  VOLT:DC  "}) {
    sim_.configure([&](auto& config) { config.function_answer = answer; });
    EXPECT_EQ(outcome(run(io_, meter.set_function(MeasurementFunction::VoltageDc))), "") << answer;
  }
  EXPECT_EQ(sent_after_connect(), (std::vector<std::string>{":FUNC?", ":FUNC?", ":FUNC?"}));

  sim_.configure([](auto& config) { config.function_answer.clear(); });
  EXPECT_EQ(outcome(run(io_, meter.set_function(MeasurementFunction::Resistance))), "");
  // A differing function is set with one :FUNC command, which is the last line sent.
  EXPECT_EQ(sim_.function(), "RES");
  EXPECT_EQ(sim_.received_texts().back(), ":FUNC RES");
}

TEST_F(Bk2831eClient, UnknownFunctionAnswerChangesNothing) {
  auto meter = connected();
  sim_.configure([](auto& config) { config.function_answer = "VOLTAGE"; });
  EXPECT_EQ(outcome(run(io_, meter.set_function(MeasurementFunction::CurrentDc))),
            R"(parse error for measurement function: "VOLTAGE")");
  // The unparsable answer stops set_function after its query.
  EXPECT_EQ(sent_after_connect(), (std::vector<std::string>{":FUNC?"}));
}

TEST_F(Bk2831eClient, FetchReadsNumbersAndRetriesOnlyTheTooSmallText) {
  auto meter = connected();
  const std::string too_small = "ftoa error: number too small";
  // Each case lists the meter's successive fetch answers, the expected result text and the queries
  // sent: "1.0 V" fails once and is not retried, the too-small text in either case is retried up
  // to the third query, and "nan" is a reading.
  const struct {
    std::vector<std::string> answers;
    std::string result;
    std::size_t queries;
  } cases[] = {
      {{"+1.5E-3"}, "0.0015", 1},
      {{"1.0 V"}, R"(parse error for fetch: "1.0 V")", 1},
      {{too_small, "FTOA ERROR: NUMBER TOO SMALL", "+2.5"}, "2.5", 3},
      {{too_small, too_small, too_small}, R"(parse error for fetch: "ftoa error: number too small")", 3},
      {{"nan"}, "nan", 1},
  };
  for (const auto& c : cases) {
    sim_.configure([&](auto& config) { config.fetch_answers.assign(c.answers.begin(), c.answers.end()); });
    const auto before = sim_.received_texts().size();
    auto reading = run(io_, meter.fetch());
    // NaN never compares equal, so it is shown as "nan" instead of going through write_number.
    const std::string result = !reading               ? reading.error().message()
                               : std::isnan(*reading) ? "nan"
                                                      : bk2831e::write_number(*reading);
    EXPECT_EQ(result, c.result);
    // Counts the lines received during this fetch, one per query.
    EXPECT_EQ(sim_.received_texts().size() - before, c.queries) << c.result;
  }
}

TEST_F(Bk2831eClient, SubsystemCommandTexts) {
  auto meter = connected();
  EXPECT_EQ(outcome(run(io_, meter.voltage_dc().set_auto_range(true))), "");
  EXPECT_EQ(outcome(run(io_, meter.current_dc().set_auto_range(false))), "");
  EXPECT_EQ(outcome(run(io_, meter.current_dc().set_range(20))), "");
  EXPECT_EQ(outcome(run(io_, meter.current_dc().set_range(0.2))), "");
  EXPECT_EQ(outcome(run(io_, meter.voltage_dc().set_nplc(NplcValue{NplcValue::Kind::Default}))), "");
  EXPECT_EQ(outcome(run(io_, meter.current_dc().set_nplc(NplcValue{NplcValue::Kind::Number, 1}))), "");
  EXPECT_EQ(outcome(run(io_, meter.display().set_enabled(false))), "");
  // Ranges 20 and 0.2 and NPLC 1 are written without exponents, and the Default NPLC as its
  // keyword.
  EXPECT_EQ(sent_after_connect(),
            (std::vector<std::string>{":VOLT:DC:RANG:AUTO ON", ":CURR:DC:RANG:AUTO OFF", ":CURR:DC:RANG 20",
                                      ":CURR:DC:RANG 0.2", ":VOLT:DC:NPLC DEFault", ":CURR:DC:NPLC 1",
                                      ":DISP:ENAB OFF"}));
}
