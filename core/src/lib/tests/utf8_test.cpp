/*
 * Table-driven checks of is_valid_utf8 and trim_unicode_whitespace, printing the offending bytes
 * escaped when a case fails.
 */
#include "lib/utf8.hpp"

#include <gtest/gtest.h>

namespace kx4800::core {
namespace {

TEST(Utf8, RejectsMalformedSequences) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  // PrintToString escapes the bytes so a failing case stays readable in the test log.
  for (const Case& c :
       {Case{"plain ascii", true}, Case{"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91", true},
        Case{"\xF4\x8F\xBF\xBF", true}, Case{"caf\xE9", false}, Case{"\xC0\x80", false},
        Case{"\xE0\x80\xAF", false}, Case{"\xED\xA0\x80", false}, Case{"\xF4\x90\x80\x80", false},
        Case{"\xE2\x82", false}, Case{"\x80", false}, Case{"\xFF", false}})
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(std::string(c.bytes));
}

// Only leading and trailing white space is removed: the inner space of "key data" stays, and text
// made wholly of blanks trims to an empty view.
TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_unicode_whitespace(" \t\r\nkey data\n"), "key data");
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\xA8\xC2\x85key\xE3\x80\x80"), "key");
  EXPECT_EQ(trim_unicode_whitespace("caf\xC3\xA9"), "caf\xC3\xA9");  // é is no blank
  EXPECT_EQ(trim_unicode_whitespace(" \xC2\xA0 "), "");
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8B"
                                    "x"),
            "\xE2\x80\x8B"
            "x");  // zero-width space is not white space
}

}  // namespace
}  // namespace kx4800::core
