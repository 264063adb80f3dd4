/*
 * Checks the bk2831e text conversions on their own: measurement-function and NPLC names, the
 * meter's number grammar, float answers, echo classification and error texts. Each table row pairs
 * an input with its expected outcome. The name and NPLC parsers return the rejected input
 * unchanged as their error, padding and quotes included, so those rows compare the error to the
 * original text.
 */
#include "bk2831e/types.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "bk2831e/error.hpp"
#include "bk2831e/transport.hpp"

using namespace bk2831e;

// The accepted rows show that blanks, a carriage return, surrounding quotes (even an unbalanced
// pair, as in the res row) and lower case are all tolerated. The long form VOLTAGE:DC and a blank
// inside the name are rejected.
TEST(MeasurementFunctionText, ReadsQuotedPaddedOrLowerCaseForms) {
  const struct {
    std::string_view text;
    std::optional<MeasurementFunction> function;
  } cases[] = {
      {"VOLT:DC", MeasurementFunction::VoltageDc},
      {"\"volt:dc\"", MeasurementFunction::VoltageDc},
      {"  CURR:AC \r", MeasurementFunction::CurrentAc},
      {"\"\"res\"", MeasurementFunction::Resistance},
      {"cont", MeasurementFunction::Continuity},
      {"VOLTAGE:DC", std::nullopt},
      {"VOLT: DC", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_measurement_function(c.text);
    if (c.function) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(*parsed, *c.function);
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), c.text);
    }
  }
  // Names are written back in the meter's short upper-case form, each followed here by a blank, so
  // the expected string ends with one.
  std::string forms;
  for (auto f :
       {MeasurementFunction::VoltageDc, MeasurementFunction::VoltageAc, MeasurementFunction::CurrentDc,
        MeasurementFunction::CurrentAc, MeasurementFunction::Resistance, MeasurementFunction::Frequency,
        MeasurementFunction::Period, MeasurementFunction::Diode, MeasurementFunction::Continuity})
    forms += std::string(to_text(f)) + " ";
  EXPECT_EQ(forms, "VOLT:DC VOLT:AC CURR:DC CURR:AC RES FREQ PER DIOD CONT ");
}

// Keywords are accepted in any case and in the short or full spelling, and are sent in the
// mixed-case long form. A number is sent as plain decimal without an exponent, as the 1e-7 row
// shows. A partial abbreviation such as DEFA and a trailing unit are rejected.
TEST(NplcValueText, KeywordsAndNumbersRoundTripToTheMetersForms) {
  const struct {
    std::string_view text;
    std::optional<std::string_view> sent;
  } cases[] = {
      {"def", "DEFault"},
      {" \"MAX\" ", "MAXimum"},
      {"minimum", "MINimum"},
      {"Default", "DEFault"},
      {"1", "1"},
      {"0.02", "0.02"},
      {"1e-7", "0.0000001"},
      {"\"10\"", "10"},
      {"fast", std::nullopt},
      {"DEFA", std::nullopt},
      {"1 PLC", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_nplc_value(c.text);
    if (c.sent) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(to_text(*parsed), *c.sent);
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), c.text);
    }
  }
}

// The grammar is strict: no leading blank, no unit, no hex prefix and no doubled sign. An exponent
// marker needs digits after it, and a bare point or sign is not a number.
TEST(NumberText, FollowsTheMetersGrammar) {
  const struct {
    std::string_view text;
    std::optional<double> value;
  } cases[] = {
      {"+1.5E-3", 0.0015},   {"-2", -2.0},         {"5.", 5.0},
      {".5", 0.5},           {"1e+2", 100.0},      {"+1.23450E+00", 1.2345},
      {"", std::nullopt},    {"+", std::nullopt},  {".", std::nullopt},
      {"1e", std::nullopt},  {"e5", std::nullopt}, {"1.0V", std::nullopt},
      {"1 2", std::nullopt}, {" 1", std::nullopt}, {"0x10", std::nullopt},
      {"--1", std::nullopt}, {"1e400", HUGE_VAL},
  };
  // The 1e400 row expects overflow to read as HUGE_VAL rather than fail; the loops below show that
  // the infinity and NaN words are read in any case and with a sign.
  for (const auto& c : cases) EXPECT_EQ(read_number(c.text), c.value) << c.text;
  for (std::string_view word : {"inf", "Infinity", "-INF", "+inf"})
    EXPECT_TRUE(std::isinf(*read_number(word)));
  for (std::string_view word : {"nan", "NaN", "-nan"}) EXPECT_TRUE(std::isnan(*read_number(word)));
  // write_number gives the same exponent-free text as the NPLC forms above.
  EXPECT_EQ(write_number(20), "20");
  EXPECT_EQ(write_number(0.2), "0.2");
  EXPECT_EQ(write_number(1e-7), "0.0000001");
}

// parse_float trims before reading, so the padded answer parses, but its message quotes the
// untrimmed text with the carriage return escaped as \r.
TEST(ParseFloat, TrimsButReportsTheAnswerAsReceived) {
  EXPECT_EQ(parse_float("fetch", "  +1.23450E+00\r"), 1.2345);
  const struct {
    std::string_view text;
    std::string_view message;
  } failures[] = {
      {"1.0 V", R"(parse error for fetch: "1.0 V")"},
      {" x\r", R"(parse error for fetch: " x\r")"},
      {"", R"(parse error for fetch: "")"},
  };
  for (const auto& f : failures) {
    auto result = parse_float("fetch", f.text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), f.message);
  }
}

// The text is compared after trimming and ignoring case, but only as a whole: an extra character
// or a shorter prefix is not retryable.
TEST(ParseFloat, OnlyTheTooSmallTextIsRetryable) {
  EXPECT_TRUE(is_retryable_fetch_parse_response("ftoa error: number too small"));
  EXPECT_TRUE(is_retryable_fetch_parse_response("  FTOA ERROR: Number Too Small\r"));
  EXPECT_FALSE(is_retryable_fetch_parse_response("ftoa error: number too small!"));
  EXPECT_FALSE(is_retryable_fetch_parse_response("ftoa error"));
}

// Comparison ignores case and surrounding blanks. The rows fix the edges: a short or garbled line
// that starts like :FETC?, an empty line and a blank line are partial echoes of it, an empty line
// is foreign for X, and a line longer than the command is foreign.
TEST(ClassifyEcho, RecognisesExactPartialAndForeignLines) {
  const struct {
    std::string_view command;
    std::string_view line;
    EchoClass expected;
  } cases[] = {
      {":FETC?", ":FETC?", EchoClass::ExactEcho},
      {":FETC?", ":fetc?", EchoClass::ExactEcho},
      {":FETC?", "  :FETC? \r", EchoClass::ExactEcho},
      {":FETC?", ":FE", EchoClass::PartialEcho},
      {":FETC?", ":FX1", EchoClass::PartialEcho},
      {":FETC?", "", EchoClass::PartialEcho},
      {":FETC?", " \t", EchoClass::PartialEcho},
      {":FETC?", "+1.0E+00", EchoClass::NotEcho},
      {"*IDN?", "BK Precision,2831E", EchoClass::NotEcho},
      {"X", "", EchoClass::NotEcho},
      {"X", "x", EchoClass::ExactEcho},
      {"X", "XY", EchoClass::NotEcho},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_echo(c.command, c.line), c.expected) << c.command << " / " << c.line;
}

// A timeout shows its duration in short form (2s) and quotes the buffer with its quote and line
// feed escaped; an Io error puts the system's own text after its prefix.
TEST(ErrorText, WritesDurationsAndQuotedBuffers) {
  EXPECT_EQ((Error{Error::Timeout{":FETC?", "+1.2\"\n", std::chrono::seconds(2)}}.message()),
            R"(SCPI timeout waiting for :FETC? after 2s; buffer: "+1.2\"\n")");
  EXPECT_EQ((Error{Error::Protocol{"*IDN?", "empty identity response"}}.message()),
            "SCPI protocol error for *IDN?: empty identity response");
  EXPECT_EQ((Error{Error::Io{std::make_error_code(std::errc::io_error)}}.message()),
            "serial IO error: Input/output error");
}
