// The rendered report read back with poppler-utils.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <regex>
#include <set>

#include "pdf_tools.hpp"
#include "report/compile_report.hpp"

namespace kx4800::core {
namespace {

using namespace kx4800::testing;

// The serial includes < and &, which are special in the XML template, plus *, # and _; a test
// checks that all of them print as written.
constexpr const char* serial = "5829147*#_<&9";
// A fixed day for the PDF options means renders on different runs get the same export options.
const platform::typeset::PdfOptions fixed_date{std::chrono::sys_days{std::chrono::year{2026} / 3 / 7}};

// Compiles one report per suite, with an empty firmware revision and hardware "v2". Its bytes,
// file, extracted text and words are cached in static pointers for every test here.
class RenderedReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto result = compile_report(serial, "", "v2", "07/03/2026", fixed_date);
    ASSERT_TRUE(result.has_value()) << result.error();
    // The cached values are created here with new and deleted in TearDownTestSuite.
    bytes_ = new std::vector<unsigned char>(std::move(*result));
    // write_pdf stores the bytes as a file so the poppler command-line tools can read them.
    pdf_ = new std::filesystem::path(write_pdf(*bytes_, "report.pdf"));
    text_ = new std::string(pdf_text(*pdf_));
    words_ = new std::vector<PdfWord>(pdf_words(*pdf_));
  }
  static void TearDownTestSuite() {
    delete bytes_;
    delete pdf_;
    delete text_;
    delete words_;
  }
  // Reads the page count from pdfinfo's "Pages:" line, answering 0 when no such line is found.
  static int page_count() {
    // The path is wrapped in single quotes for the shell.
    const std::string info = run_tool("pdfinfo '" + pdf_->string() + "'");
    std::smatch m;
    return std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m[1]) : 0;
  }
  // Filters the cached words to one page; page numbers start at 1, as the loops below use them.
  static std::vector<PdfWord> words_on(int page) {
    std::vector<PdfWord> out;
    std::copy_if(words_->begin(), words_->end(), std::back_inserter(out),
                 [page](const PdfWord& w) { return w.page == page; });
    return out;
  }

  static inline std::vector<unsigned char>* bytes_ = nullptr;
  static inline std::filesystem::path* pdf_ = nullptr;
  static inline std::string* text_ = nullptr;
  static inline std::vector<PdfWord>* words_ = nullptr;
};

TEST_F(RenderedReport, IsAnA4DocumentOfFivePages) {
  const std::string info = run_tool("pdfinfo '" + pdf_->string() + "'");
  // 595.276 x 841.89 points is 210 x 297 mm at 72 points per inch: 210 / 25.4 × 72 = 595.276.
  EXPECT_NE(info.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << info;
  EXPECT_EQ(page_count(), 5);
}

TEST_F(RenderedReport, EmbedsOnlyTheReportFaces) {
  const std::string fonts = run_tool("pdffonts '" + pdf_->string() + "'");
  const std::set<std::string> allowed = {"Montserrat-Regular", "Montserrat-Italic", "Montserrat-Bold",
                                         "Montserrat-BoldItalic", "DejaVuSansMono-Bold"};
  std::set<std::string> seen;
  std::istringstream lines(fonts);
  std::string line;
  std::getline(lines, line);  // column names
  std::getline(lines, line);  // rule
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, type, encoding, embedded;
    fields >> name >> type >> encoding >> embedded;
    // Drops a subset prefix up to '+'. With no '+', find gives npos and npos + 1 wraps to 0,
    // keeping the whole name.
    const std::string face = name.substr(name.find('+') + 1);  // subset tag
    EXPECT_TRUE(allowed.contains(face)) << line;
    EXPECT_EQ(embedded, "yes") << line;
    seen.insert(face);
  }
  // The italic faces are allowed but not expected: only three of the five faces appear in this
  // rendering.
  EXPECT_EQ(seen, (std::set<std::string>{"Montserrat-Regular", "Montserrat-Bold", "DejaVuSansMono-Bold"}));
}

// Each fixed phrase must appear somewhere in the extracted text. Several phrases span table cells,
// such as a label and its value, and must come out in that order.
TEST_F(RenderedReport, PrintsEveryFixedText) {
  const char* fixed[] = {
      "KX4816Q - Factory Calibration and Test Report",
      "1. Document Purpose",
      "This document presents the factory calibration and final inspection results for the KX4816Q "
      "identified "
      "below. It combines:",
      "unit identification,",
      "used calibration equipment,",
      "programmable power supply calibration records,",
      "current measurement calibration records,",
      "core functional verification,",
      "final release approval.",
      "This report is structured as a factory calibration and release record for the unit under test.",
      "2. Product Identification",
      "Product KX4816Q Test Sequencer",
      "Serial Number (S/N)",
      "3. Calibration and Test Setup",
      "3.1. Used Equipment",
      "Equipment Purpose",
      "BK Precision multimeter Reference instrument for voltage and current calibration",
      "Test PC Firmware loading, API-based checks, production utilities",
      "Power supply Input supply used during factory calibration and test",
      "USB cable Communication with host PC",
      "Suitable load / calibration fixture Stable load condition for current verification",
      "3.2. Environmental Conditions",
      "Parameter Recorded Value",
      "Ambient temperature 23°C",
      "Relative humidity 45%",
      "Warm-up time before calibration 15 minutes",
      "3.3. Test Setup Used",
      "The following setup was used during factory calibration and test:",
      "the KX4816Q was powered from its 24 V DC input supply,",
      "the unit was connected to the test PC using Ethernet,",
      "the BK Precision multimeter was connected to the programmable power output, Analog inputs/outputs, or "
      "current measurement path as required (Current measurement include : Relay, power supply, and USB "
      "ports),",
      "the calibration fixture or load was applied for current verification,",
      "the unit was allowed to reach thermal stability before final values were recorded.",
      "4. Pre-Calibration Inspection",
      "Check Status",
      "Visual inspection of enclosure and connectors PASS",
      "Front panel terminal blocks present PASS",
      "DB connectors mechanically verified PASS",
      "USB communication established PASS",
      "Unit powers up normally PASS",
      "Comments:",
      "5. Calibration Summary",
      "The KX4816Q unit identified in this report was factory calibrated on its programmable power subsystem "
      "using a BK Precision multimeter as the measurement reference.",
      "The recorded factory workflow was:",
      "1. verification of unit power-up and communication,",
      "2. calibration of programmable output voltage,",
      "3. calibration of analog voltage inputs",
      "4. calibration of analog voltage outputs,",
      "5. calibration of current measurements,",
      "6. functional verification of all interfaces,",
      "7. review of results and final release decision.",
      "6. Voltage Calibration",
      "6.1. Reference Instrument",
      "Reference DMM Model BK Precision",
      "Reference DMM Serial Number",
      "123A15205",
      "Calibration Certificate /",
      "Due Date",
      "December 2026",
      "6.2. Voltage Calibration acceptance criteria",
      "Target Tolerance (± mV)",
      "Power supply 50 mV",
      "Analog inputs 20 mV",
      "Analog outputs 20 mV",
      "7. Current Calibration",
      "7.1. Current Measurement Method",
      "Current calibration was performed using the BK Precision multimeter as the reference instrument, with "
      "the "
      "KX4816Q output connected to a suitable calibration load. The current was set to specific target "
      "values "
      "using the programmable power output, and the corresponding current measurement readback from the unit "
      "was "
      "compared against the DMM reading.",
      "7.2. Current Calibration acceptance criteria",
      "Target Tolerance",
      "Power supply current ±3 mA",
      "Relay current ±10 uA",
      "USB port current ±10 mA",
      "8. Functional Verification",
      "8.1. Core Functional Checks",
      "Test Status",
      "USB communication with host PC PASS",
      "Ethernet interface basic link test PASS",
      "LCD / Speaker HMI basic operation PASS",
      "Rotary encoder / push button operation PASS",
      "Programmable power output enable / disable PASS",
      "Power output measurement readback PASS",
      "General purpose I/O check PASS",
      "Relay check PASS",
      "8.2. Extended Checks",
      "USB host ports power switching PASS",
      "CAN interface PASS",
      "RS232 / RS485 communication test PASS",
      "I2C communication test PASS",
      "SPI communication test PASS",
      "UART communication test PASS",
      "USB device enumeration test PASS",
      "9. Final Disposition",
      "Calibration Result PASS",
      "Functional Test Result PASS",
      "Unit Released for Shipment YES",
      "Comments / Deviations",
      "10. Approval Record",
      "Operator Name",
      "Operator Signature",
      "Reviewer Name Hélène Marchand",
      "Reviewer Signature",
      "11. Revision Notes",
      "Version Change",
      "1.0 Initial structure for KX4816Q factory calibration and test report"};
  for (const char* expected : fixed) EXPECT_NE(text_->find(expected), std::string::npos) << expected;
}

TEST_F(RenderedReport, PrintsTheInputsAsWritten) {
  // With the firmware revision empty, its label runs straight into "Manufacturing Date", and the
  // serial must appear unescaped.
  EXPECT_NE(
      text_->find("Serial Number (S/N) 5829147*#_<&9 Hardware Revision v2 Firmware Revision Manufacturing "
                  "Date 07/03/2026"),
      std::string::npos)
      << *text_;
  EXPECT_NE(text_->find("Test Date 07/03/2026"), std::string::npos);
}

// Odd pages carry the logo on the left and the page number at the right; even pages mirror both.
TEST_F(RenderedReport, RunningHeaderAndFooterAlternateSides) {
  constexpr double page_width = 595.276;
  for (int page = 1; page <= page_count(); ++page) {
    const bool odd = page % 2 == 1;
    // Logo: ink in the header band only on its own side.
    const GrayPage gray = render_gray(*pdf_, page, 36);
    int left_ink = 0, right_ink = 0;
    // Rows from 30/842 to 52/842 of the height span the header band; each pixel darker than 128
    // counts toward the half it falls in.
    for (int y = gray.height * 30 / 842; y < gray.height * 52 / 842; ++y)
      for (int x = 0; x < gray.width; ++x)
        if (gray.at(x, y) < 128) (x < gray.width / 2 ? left_ink : right_ink)++;
    EXPECT_GT(odd ? left_ink : right_ink, 20) << "page " << page;
    EXPECT_EQ(odd ? right_ink : left_ink, 0) << "page " << page;

    // Footer: "| n" at the right on odd pages, "n |" at the left on even pages.
    std::vector<PdfWord> footer;
    for (const PdfWord& w : words_on(page))
      if (w.y_min > 841.89 - 2.5 * 72 / 2.54) footer.push_back(w);
    // The footer must hold exactly the bar and the number, nothing else.
    ASSERT_EQ(footer.size(), 2u) << "page " << page;
    std::sort(footer.begin(), footer.end(), [](const auto& a, const auto& b) { return a.x_min < b.x_min; });
    const std::string number = std::to_string(page);
    EXPECT_EQ(footer[0].text, odd ? "|" : number);
    EXPECT_EQ(footer[1].text, odd ? number : "|");
    // The outer edge sits on the 2 cm margin, 2 × 72 / 2.54 ≈ 56.69 points, so an odd page's
    // number ends near 595.276 − 56.69 ≈ 538.59.
    if (odd)
      EXPECT_NEAR(footer[1].x_max, page_width - 2 * 72 / 2.54, 1.0);
    else
      EXPECT_NEAR(footer[0].x_min, 2 * 72 / 2.54, 1.0);
  }
}

TEST_F(RenderedReport, ApprovalRecordStartsANewPage) {
  // Finds the first word "Approval", then checks that its section number is the topmost word of
  // its page and that section 9 sits on the page before.
  const auto approval =
      std::find_if(words_->begin(), words_->end(), [](const PdfWord& w) { return w.text == "Approval"; });
  ASSERT_NE(approval, words_->end());
  const std::vector<PdfWord> page = words_on(approval->page);
  // A smaller y_min is higher on the page, as the footer filter above also assumes.
  const auto top = std::min_element(page.begin(), page.end(),
                                    [](const auto& a, const auto& b) { return a.y_min < b.y_min; });
  EXPECT_EQ(top->text, "10.");
  EXPECT_NE(pdf_text(*pdf_, approval->page - 1).find("9. Final Disposition"), std::string::npos);
}

// Two renders run at once on separate threads and a third runs afterwards. All three must match
// byte for byte, so shared state such as the cached embedded fonts cannot change the output.
TEST(Report, IdenticalInputsGiveIdenticalBytesAlsoWhenRenderedAtOnce) {
  auto render = [] { return compile_report(serial, "1.4.2", "v1", "07/03/2026", fixed_date); };
  auto first = std::async(std::launch::async, render);
  auto second = std::async(std::launch::async, render);
  const auto a = first.get(), b = second.get(), c = render();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *c);
}

// 400 W's far exceed one line. Every word must stay within the right margin, about 538.59 points
// plus 0.5 slack. The all-W words joined back must equal the serial, so wrapping loses no
// character.
TEST(Report, OverlongSerialWrapsInsideItsCell) {
  const std::string long_serial(400, 'W');
  auto pdf = compile_report(long_serial, "1.4.2", "v1", "07/03/2026", fixed_date);
  ASSERT_TRUE(pdf.has_value()) << pdf.error();
  const auto path = write_pdf(*pdf, "long.pdf");
  std::string printed;
  for (const PdfWord& w : pdf_words(path)) {
    EXPECT_LE(w.x_max, 595.276 - 2 * 72 / 2.54 + 0.5) << w.text;
    if (w.text.find_first_not_of('W') == std::string::npos) printed += w.text;
  }
  EXPECT_EQ(printed, long_serial);
}

TEST(Report, SerialTallerThanAPageIsRefused) {
  // Default PDF options are used here; the 8000-character serial fails at compilation, before
  // export.
  auto pdf = compile_report(std::string(8000, 'W'), "1.4.2", "v1", "07/03/2026");
  ASSERT_FALSE(pdf.has_value());
  EXPECT_EQ(pdf.error(), "Report compilation failed: content is taller than the page");
}

// Each case breaks one resource in a copy of the embedded set and checks the full error text.
// Copying the vector of spans leaves the embedded set itself untouched.
TEST(Report, FailureTexts) {
  const ReportResources& embedded = embedded_report_resources();
  const unsigned char junk[] = "not a font";
  ReportResources broken_font = embedded;
  // Index 2 is the third font, reported as "font 3"; the span covers the whole array, its
  // terminating NUL included.
  broken_font.fonts[2] = junk;
  ReportResources broken_template = embedded;
  broken_template.template_text = "<template><body><p>KX4816Q</b></body></template>";
  ReportResources unknown_parts = embedded;
  // Both problems surface as diagnostics, joined with "; " in the order shown in the expected
  // text.
  unknown_parts.template_text = "<template><body><p><input key=\"lot\"/></p><graph/></body></template>";
  ReportResources missing_image = embedded;
  missing_image.template_text = "<template><body><image src=\"seal.png\"/></body></template>";
  const std::pair<const ReportResources*, std::string> cases[] = {
      {&broken_font, "Report compilation failed: font 3 cannot be read: not a font file"},
      {&broken_template, "Report compilation failed: XML error: mismatched element"},
      {&unknown_parts, "Report compilation failed: unknown input \"lot\"; unknown element <graph>"},
      {&missing_image, "Report compilation failed: file \"seal.png\" not found"},
  };
  for (const auto& [resources, expected] : cases) {
    // Empty braces give default PDF options, so only the resources differ between cases.
    auto pdf = compile_report(serial, "1.4.2", "v1", "07/03/2026", {}, *resources);
    ASSERT_FALSE(pdf.has_value()) << expected;
    EXPECT_EQ(pdf.error(), expected);
  }
}

TEST(Report, JoinDiagnosticsKeepsOnlyTheMessages) {
  // The number in each diagnostic does not appear in the joined text.
  EXPECT_EQ(join_diagnostics({{"first", 3}, {"second", 0}}), "first; second");
  EXPECT_EQ(join_diagnostics({}), "");
}

}  // namespace
}  // namespace kx4800::core
