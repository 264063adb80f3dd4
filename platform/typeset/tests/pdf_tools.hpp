#pragma once
// Reading rendered PDFs back in tests, through poppler-utils.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kx4800::testing {

// A fresh path under the test temporary folder.
std::filesystem::path temp_path(const std::string& name);
std::filesystem::path write_pdf(std::span<const unsigned char> bytes, const std::string& name);

// Standard output of a shell command; fails the test when it exits non-zero.
std::string run_tool(const std::string& command);

// The text of one page (0: all pages) with every run of white space made one blank.
std::string pdf_text(const std::filesystem::path& pdf, int page = 0);

struct PdfWord {
  int page = 0;                                       // 1-based
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // points, from the top-left corner
  std::string text;
};
std::vector<PdfWord> pdf_words(const std::filesystem::path& pdf);

// A page rendered in grey levels (0 black, 255 white) at `dpi`.
struct GrayPage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  [[nodiscard]] unsigned char at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y * width + x)];
  }
};
GrayPage render_gray(const std::filesystem::path& pdf, int page, int dpi);

}  // namespace kx4800::testing
