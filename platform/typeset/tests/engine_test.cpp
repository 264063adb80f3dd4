/*
 * Tests the public compile and export_pdf path end to end: diagnostics and their source lines,
 * messages for a missing file and an unreadable font, white-space handling, heading numbering,
 * page breaking with repeated header rows and alternating running parts, and byte-identical PDF
 * output. Each test compiles an XML template against one test font and a single image file, then
 * reads back the PDF's text through the testing helpers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kx4800/platform/typeset/engine.hpp"
#include "pdf_tools.hpp"

namespace kx4800::platform::typeset {
namespace {

using kx4800::testing::pdf_text;
using kx4800::testing::write_pdf;

// A file that cannot be opened yields an empty vector rather than an error here.
std::vector<unsigned char> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The statics keep the font bytes and the span array alive for the whole run, and the same FontSet
// is shared by every compile.
std::shared_ptr<const FontSet> test_fonts() {
  static const std::vector<unsigned char> font = read_file(KX4800_TEST_FONT);
  static const std::span<const unsigned char> spans[] = {font};
  static const auto fonts = FontSet::load(spans);
  EXPECT_TRUE(fonts.has_value());
  return *fonts;
}

const unsigned char tiny_png[] = {  // 1x1 opaque black
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3a, 0x7e, 0x9b, 0x55, 0x00,
    0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01,
    0xe2, 0x21, 0xbc, 0x33, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Only dot.png is supplied as a file, so any other src names a missing file.
std::expected<PagedDocument, CompileFailure> compile_text(std::string_view xml, const Inputs& inputs = {}) {
  return compile(Sources{xml, test_fonts(), {{"dot.png", tiny_png}}}, inputs);
}

// Returns the text of one page of the exported PDF, or an empty string after recording a failure;
// the failure message shows the first diagnostic if there is one, else the general message.
std::string render_text(std::string_view xml, const Inputs& inputs = {}, int page = 0) {
  auto document = compile_text(xml, inputs);
  EXPECT_TRUE(document.has_value()) << (document ? ""
                                        : document.error().diagnostics.empty()
                                            ? document.error().message
                                            : document.error().diagnostics.front().message);
  if (!document) return {};
  auto pdf = export_pdf(*document);
  EXPECT_TRUE(pdf.has_value());
  return pdf ? pdf_text(write_pdf(*pdf, "engine.pdf"), page) : std::string{};
}

TEST(TypesetDiagnostics, NameTheFaultAndItsLine) {
  struct Case {
    const char* xml;
    Diagnostic expected;
    std::string serial = "x";
  };
  const Case cases[] = {
      {"<template>\n<body><p>open <b>bold</p></body></template>", {"XML error: mismatched element", 2}},
      {"<template><body>\n\n<chart/></body></template>", {"unknown element <chart>", 3}},
      {"<template><body>\n<p style=\"loud\">x</p></body></template>", {"unknown style \"loud\"", 2}},
      {"<template><body>\n<p><input key=\"lot\"/></p></body></template>", {"unknown input \"lot\"", 2}},
      {"<template><body>\n<p colour=\"#000000\">x</p></body></template>",
       {"unknown attribute \"colour\" on <p>", 2}},
      {"<template><style name=\"text\"\n size=\"ten\"/><body/></template>",
       {"attribute \"size\": \"ten\" is not a length", 2}},
      {"<template><body>\n<p>\u4e2d</p></body></template>", {"no embedded font has the character U+4E2D", 2}},
      {"<template><body>\n<p><input key=\"serial\"/></p></body></template>",
       {"no embedded font has the character U+0000", 2},
       std::string("12\0"
                   "34",
                   5)},
      {"<template><body><table><column width=\"1fr\"/>\n<row><cell/><cell/></row></table></body></template>",
       {"the row has 2 cells but the table 1 columns", 2}},
      {"<document/>", {"the root element must be <template>", 1}},
  };
  for (const Case& c : cases) {
    auto document = compile_text(c.xml, {{"serial", c.serial}});
    ASSERT_FALSE(document.has_value()) << c.xml;
    ASSERT_EQ(document.error().diagnostics.size(), 1u) << c.xml;
    EXPECT_EQ(document.error().diagnostics.front(), c.expected) << c.xml;
  }
}

// A missing file and an unreadable font give a message with no diagnostics; the load error counts
// fonts from 1, so the second span is font 2.
TEST(TypesetFailures, MissingFileAndUnreadableFontAreTheEnginesOwnMessages) {
  auto missing = compile_text("<template><body><image src=\"logo.png\"/></body></template>");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().diagnostics.empty());
  EXPECT_EQ(missing.error().message, "file \"logo.png\" not found");

  const std::vector<unsigned char> font = read_file(KX4800_TEST_FONT);
  const unsigned char junk[] = "not a font";
  const std::span<const unsigned char> fonts[] = {font, junk};
  auto loaded = FontSet::load(fonts);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), "font 2 cannot be read: not a font file");
}

// Input values go in as literal text, so markup-like characters come out unchanged, while runs of
// template white space collapse to one space and the paragraph's outer spaces are dropped; &#32;
// supplies the space before "end".
TEST(TypesetText, InputsArePlainTextAndTemplateWhiteSpaceCollapses) {
  const std::string text = render_text(
      "<template><body><p>  Serial:\n   <input key=\"serial\"/>&#32;<b>end</b>  </p></body></template>",
      {{"serial", "<b>*#_&amp;</b>"}});
  EXPECT_EQ(text, "Serial: <b>*#_&amp;</b> end");
}

// A new level-1 heading resets its children, so D is 2 and E 2.1; the numbered list counts on its
// own from 1.
TEST(TypesetText, HeadingsAreNumberedPerLevel) {
  const std::string text = render_text(
      "<template><body><h level=\"1\">A</h><h level=\"2\">B</h><h level=\"2\">C</h><h level=\"1\">D</h>"
      "<h level=\"2\">E</h><list kind=\"numbered\"><item>x</item><item>y</item></list></body></template>");
  EXPECT_EQ(text, "1. A 1.1. B 1.2. C 2. D 2.1. E 1. x 2. y");
}

// 80 rows overflow an A4 page, so every page but the last must repeat the header row, odd pages
// show the odd header and even pages the even one, and each footer prints its own page number from
// 1. The page break leaves the last paragraph alone on the final page, so row 80 must not appear
// there.
TEST(TypesetPages, BreaksRepeatHeaderRowsAndAlternateRunningParts) {
  std::string rows;
  for (int i = 1; i <= 80; ++i) rows += "<row><cell>row " + std::to_string(i) + "</cell></row>";
  const std::string xml =
      "<template><page size=\"A4\"/>"
      "<header><odd><p>odd-side</p></odd><even><p>even-side</p></even></header>"
      "<footer><p>page <page-number/></p></footer><body>"
      "<table inset-y=\"4pt\"><column width=\"1fr\"/><row header=\"true\"><cell>Heading cell</cell></row>" +
      rows + "</table><pagebreak/><p>after the break</p></body></template>";
  auto document = compile_text(xml);
  ASSERT_TRUE(document.has_value());
  const std::size_t pages = document->page_count();
  ASSERT_GE(pages, 3u);
  const auto pdf = write_pdf(*export_pdf(*document), "pages.pdf");
  for (int page = 1; page <= static_cast<int>(pages); ++page) {
    const std::string text = pdf_text(pdf, page);
    EXPECT_NE(text.find(page % 2 == 1 ? "odd-side" : "even-side"), std::string::npos) << page;
    EXPECT_NE(text.find("page " + std::to_string(page)), std::string::npos) << page;
    if (page < static_cast<int>(pages)) {
      EXPECT_NE(text.find("Heading cell"), std::string::npos) << page;
    }
  }
  EXPECT_NE(pdf_text(pdf, static_cast<int>(pages)).find("after the break"), std::string::npos);
  EXPECT_EQ(pdf_text(pdf, static_cast<int>(pages)).find("row 80"), std::string::npos);
}

// Margins of 400pt top and bottom leave about 42pt of an A4 page's roughly 842pt height, so a
// 100pt cell fits on no page and compilation fails.
TEST(TypesetPages, ContentTallerThanAPageIsReported) {
  auto document = compile_text(
      "<template><page size=\"A4\" margin-top=\"400pt\" margin-bottom=\"400pt\"/><body>"
      "<table><column width=\"1fr\"/><row><cell min-height=\"100pt\"/></row></table></body></template>");
  ASSERT_FALSE(document.has_value());
  EXPECT_EQ(document.error().diagnostics.front().message, "content is taller than the page");
}

// Two separate compiles exported with the same fixed date must give identical bytes, embedded
// image included.
TEST(TypesetPdf, SameInputsAndDateGiveTheSameBytes) {
  const char* xml =
      "<template><body><p>Same <b>bytes</b></p><image src=\"dot.png\" width=\"20pt\"/></body></template>";
  const PdfOptions options{std::chrono::sys_days{std::chrono::year{2026} / 3 / 7}};
  auto document = compile_text(xml);
  ASSERT_TRUE(document.has_value());
  auto first = export_pdf(*document, options);
  auto second = export_pdf(*compile_text(xml), options);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
}

}  // namespace
}  // namespace kx4800::platform::typeset
