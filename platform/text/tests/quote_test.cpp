#include "kx4800/platform/text/quote.hpp"

#include <gtest/gtest.h>

using namespace kx4800::platform::text;

TEST(Quote, EscapesWhatCouldBreakOrDisguiseALine) {
  const struct {
    std::string_view in;
    std::string_view quoted;
    std::string_view escaped;
  } cases[] = {
      {"", R"("")", ""},
      {"kx-a", R"("kx-a")", "kx-a"},
      {"say \"hi\"\\", R"("say \"hi\"\\")", R"(say "hi"\\)"},
      {"OK\r\n\t", R"("OK\r\n\t")", R"(OK\r\n\t)"},
      {std::string_view("\x00\x1b[2J\x7f", 6), R"("\u{0}\u{1b}[2J\u{7f}")", R"(\u{0}\u{1b}[2J\u{7f})"},
      // C1 controls as characters (NEL, CSI), not as their UTF-8 bytes.
      {"\xC2\x85\xC2\x9B", R"("\u{85}\u{9b}")", R"(\u{85}\u{9b})"},
      // Text direction overrides, zero-width space, line separator, byte-order mark.
      {"a\xE2\x80\xAE"
       "b\xE2\x80\x8B\xE2\x80\xA8\xEF\xBB\xBF",
       R"("a\u{202e}b\u{200b}\u{2028}\u{feff}")", R"(a\u{202e}b\u{200b}\u{2028}\u{feff})"},
      // Printable text outside ASCII stays as it is, the replacement character too.
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91\xEF\xBF\xBD",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91\xEF\xBF\xBD\"",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91\xEF\xBF\xBD"},
      // Bytes that are not UTF-8: each one shown, never passed through.
      {"a\xFF"
       "b",
       R"("a\xFFb")", R"(a\xFFb)"},
      {"\xE2\x82\n\x85", R"("\xE2\x82\n\x85")", R"(\xE2\x82\n\x85)"},
      {"\xC0\x8A", R"("\xC0\x8A")", R"(\xC0\x8A)"},  // an overlong line feed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote(c.in), c.quoted) << ::testing::PrintToString(std::string(c.in));
    EXPECT_EQ(escape(c.in), c.escaped) << ::testing::PrintToString(std::string(c.in));
  }
}
