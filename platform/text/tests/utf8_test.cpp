/*
 * Checks validation, lossy conversion and trimming with sequences that hit each range limit in
 * decode_utf8: overlong forms, surrogates, values above U+10FFFF, truncated sequences and stray
 * bytes.
 */
#include "kx4800/platform/text/utf8.hpp"

#include <gtest/gtest.h>

using namespace kx4800::platform::text;

TEST(Utf8, RejectsMalformedSequences) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  // F4 8F BF BF is the highest value that F4's narrowed second-byte range allows and is valid; F4
  // 90 just above it is rejected.
  for (const Case& c :
       {Case{"plain ascii", true}, Case{"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91", true},
        Case{"\xF4\x8F\xBF\xBF", true}, Case{"caf\xE9", false}, Case{"\xC0\x80", false},
        Case{"\xE0\x80\xAF", false}, Case{"\xED\xA0\x80", false}, Case{"\xF4\x90\x80\x80", false},
        Case{"\xE2\x82", false}, Case{"\x80", false}, Case{"\xFF", false}})
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(std::string(c.bytes));
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubsequence) {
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
  // decode_utf8 stops at A0 because it lies above the ED limit. A0 and 80 are then each a stray
  // byte, giving three replacements rather than one.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(utf8_lossy("\xE2\x82\xAC"), "\xE2\x82\xAC");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_whitespace(" \t\r\nkey data\n"), "key data");
  EXPECT_EQ(trim_whitespace("  +1.5E-3\r"), "+1.5E-3");
  EXPECT_EQ(trim_whitespace("\xE2\x80\xA8\xC2\x85key\xE3\x80\x80"), "key");
  EXPECT_EQ(trim_whitespace("\xC2\xA0x y\xE3\x80\x80"), "x y");
  EXPECT_EQ(trim_whitespace("caf\xC3\xA9"), "caf\xC3\xA9");  // é is no blank
  EXPECT_EQ(trim_whitespace(" \xC2\xA0 "), "");
  EXPECT_EQ(trim_whitespace(" \t\r\n"), "");
  EXPECT_EQ(trim_whitespace("\xE2\x80\x8B"
                            "x"),
            "\xE2\x80\x8B"
            "x");  // zero-width space is not white space
  // Trimming from the front stops at the invalid byte. From the back the space goes, then
  // last_character finds no whole character and stops.
  EXPECT_EQ(trim_whitespace("\xFF "), "\xFF");
  EXPECT_EQ(trim_whitespace(" \x85 "), "\x85");  // a stray continuation byte is no blank
}
