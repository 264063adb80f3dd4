/*
 * Pins the exact texts of the shared duration, decimal and upper-case helpers, from which the
 * drivers' error messages are built.
 */
#include "kx4800/drivers/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using kx4800::drivers::ascii_upper;
using kx4800::drivers::format_duration;
using kx4800::drivers::shortest_decimal;

TEST(FormatDuration, WritesNumberAndUnitWithoutBlank) {
  EXPECT_EQ(format_duration(2s), "2s");
  EXPECT_EQ(format_duration(1s), "1s");
  EXPECT_EQ(format_duration(1500ms), "1.5s");
  EXPECT_EQ(format_duration(200ms), "200ms");
  EXPECT_EQ(format_duration(50ms), "50ms");
  // 1250 µs is 1'250'000 ns, so the millisecond unit applies with remainder 250000, which trims to
  // 25.
  EXPECT_EQ(format_duration(1250us), "1.25ms");
  EXPECT_EQ(format_duration(7ns), "7ns");
  EXPECT_EQ(format_duration(0ns), "0ns");
}

TEST(ShortestDecimal, NeverUsesAnExponent) {
  const struct {
    double in;
    std::string_view out;
  } cases[] = {
      {20.0, "20"},       {0.2, "0.2"},         {1e-7, "0.0000001"},
      {65536.0, "65536"}, {70000.5, "70000.5"}, {-0.001, "-0.001"},
      {0.0, "0"},         {-0.0, "-0"},         {1e21, "1000000000000000000000"},
      {12.5, "12.5"},     {123.456, "123.456"}, {std::numeric_limits<double>::infinity(), "inf"},
  };
  // Negative zero keeps its sign and 1e21 is written out in full, because no case may use an
  // exponent.
  for (const auto& c : cases) EXPECT_EQ(shortest_decimal(c.in), c.out) << c.in;
  EXPECT_EQ(shortest_decimal(std::nan("")), "NaN");
}

// The two bytes above 0x7F must survive unchanged.
TEST(AsciiUpper, LeavesOtherBytesAlone) { EXPECT_EQ(ascii_upper(":fetc?\xC3\xA9"), ":FETC?\xC3\xA9"); }
