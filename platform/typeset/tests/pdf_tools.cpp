/*
 * Helpers for tests that read rendered PDFs back through poppler-utils commands run by run_tool,
 * parsing their output in memory. temp_path gives each written or rendered file a unique name in
 * one per-process folder, which write_pdf and render_gray both use. pdf_text flattens extracted
 * text, pdf_words turns bounding-box output into PdfWord records with their page, and render_gray
 * loads one page's grey pixels.
 */
#include "pdf_tools.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

namespace kx4800::testing {
namespace {

// Cairo keeps recently used fonts cached for the life of the process; the
// leak check at exit would count them.
class ReleaseFontCaches : public ::testing::Environment {
 public:
  void TearDown() override { cairo_debug_reset_static_data(); }
};
// Registered during static initialisation, before any test runs; Google Test takes ownership of
// the environment object.
[[maybe_unused]] const auto* const release_font_caches =
    ::testing::AddGlobalTestEnvironment(new ReleaseFontCaches);

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::string unescape(std::string text) {
  // &amp; comes last, so an escaped entity such as "&amp;lt;" becomes "&lt;" and is not decoded a
  // second time into "<".
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},   {"&gt;", ">"},  {"&quot;", "\""},
                                                          {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities)
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
      text.replace(at, std::strlen(entity), plain);
  return text;
}

}  // namespace

std::filesystem::path temp_path(const std::string& name) {
  static std::atomic<int> counter{0};
  const auto dir =
      std::filesystem::path(::testing::TempDir()) / ("kx4800-report-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir / (std::to_string(counter++) + "-" + name);
}

std::filesystem::path write_pdf(std::span<const unsigned char> bytes, const std::string& name) {
  const auto path = temp_path(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string run_tool(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (pclose(pipe) != 0) ADD_FAILURE() << command << " failed";
  return out;
}

std::string pdf_text(const std::filesystem::path& pdf, int page) {
  // A page of 0 or below adds no range options, so pdftotext extracts every page.
  const std::string range =
      page > 0 ? "-f " + std::to_string(page) + " -l " + std::to_string(page) + " " : "";
  const std::string raw = run_tool("pdftotext " + range + quoted(pdf) + " -");
  std::string text;
  for (char c : raw) {
    // Leading blanks are dropped because nothing is appended while text is empty, and a run such
    // as "a \n\f b" becomes "a b".
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
    if (!blank)
      text.push_back(c);
    else if (!text.empty() && text.back() != ' ')
      text.push_back(' ');
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<PdfWord> pdf_words(const std::filesystem::path& pdf) {
  const std::string html = run_tool("pdftotext -bbox " + quoted(pdf) + " -");
  static const std::regex word(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::vector<PdfWord> words;
  int page = 0;
  std::istringstream lines(html);
  for (std::string line; std::getline(lines, line);) {
    // Words after the n-th page element get page n, so pages count from 1.
    if (line.find("<page ") != std::string::npos) ++page;
    std::smatch m;
    if (std::regex_search(line, m, word))
      words.push_back(
          PdfWord{page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), unescape(m[5])});
  }
  return words;
}

GrayPage render_gray(const std::filesystem::path& pdf, int page, int dpi) {
  const auto out = temp_path("page");
  run_tool("pdftoppm -gray -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
           std::to_string(page) + " -singlefile " + quoted(pdf) + " " + quoted(out));
  std::ifstream in(out.string() + ".pgm", std::ios::binary);
  std::string magic;
  int max = 0;
  GrayPage gray;
  in >> magic >> gray.width >> gray.height >> max;
  // Skips the single white-space byte that ends the header, so the read starts at the first pixel.
  in.get();
  gray.pixels.resize(static_cast<std::size_t>(gray.width * gray.height));
  in.read(reinterpret_cast<char*>(gray.pixels.data()), static_cast<std::streamsize>(gray.pixels.size()));
  EXPECT_EQ(magic, "P5");
  return gray;
}

}  // namespace kx4800::testing

// Fontconfig stores its pointers as offsets, which the leak checker cannot
// follow: everything a live configuration holds would count as leaked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
