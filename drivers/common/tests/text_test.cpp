#include "kx4800/drivers/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using kx4800::drivers::ascii_upper;
using kx4800::drivers::format_duration;
using kx4800::drivers::quote_escaped;
using kx4800::drivers::shortest_decimal;
using kx4800::drivers::trim_whitespace;
using kx4800::drivers::utf8_lossy;

TEST(QuoteEscaped, EscapesQuotesBackslashesAndControlCharacters) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", R"("")"},
      {"id", R"("id")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"OK\r\n\t", R"("OK\r\n\t")"},
      {std::string_view("\x00\x1b\x7f", 3), R"("\u{0}\u{1b}\u{7f}")"},
      {"\xC2\x85", R"("\u{85}")"},
      {"\xC3\xA9\xEF\xBF\xBD", "\"\xC3\xA9\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_escaped(c.in), c.out) << c.in;
}

TEST(FormatDuration, WritesNumberAndUnitWithoutBlank) {
  EXPECT_EQ(format_duration(2s), "2s");
  EXPECT_EQ(format_duration(1s), "1s");
  EXPECT_EQ(format_duration(1500ms), "1.5s");
  EXPECT_EQ(format_duration(200ms), "200ms");
  EXPECT_EQ(format_duration(50ms), "50ms");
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
  for (const auto& c : cases) EXPECT_EQ(shortest_decimal(c.in), c.out) << c.in;
  EXPECT_EQ(shortest_decimal(std::nan("")), "NaN");
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubsequence) {
  EXPECT_EQ(utf8_lossy("OK\r\n"), "OK\r\n");
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A truncated three-byte sequence is one replacement; a stray continuation byte another.
  EXPECT_EQ(utf8_lossy("\xE2\x82"
                       "x\x80"),
            "\xEF\xBF\xBD"
            "x\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(utf8_lossy("\xE2\x82\xAC"), "\xE2\x82\xAC");
}

TEST(TrimWhitespace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_whitespace("  +1.5E-3\r"), "+1.5E-3");
  EXPECT_EQ(trim_whitespace("\xC2\xA0x y\xE3\x80\x80"), "x y");
  EXPECT_EQ(trim_whitespace(" \t\r\n"), "");
  EXPECT_EQ(trim_whitespace("\xFF "), "\xFF");
}

TEST(AsciiUpper, LeavesOtherBytesAlone) { EXPECT_EQ(ascii_upper(":fetc?\xC3\xA9"), ":FETC?\xC3\xA9"); }
