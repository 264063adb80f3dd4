#pragma once
// What the report is made of: the template, the logo and the five fonts, all
// carried in the program (read-only, shared by every render).
#include <span>
#include <string_view>
#include <vector>

namespace kx4800::core {

struct ReportResources {
  std::string_view template_text;
  std::span<const unsigned char> logo_png;
  // Montserrat Regular, Italic, Bold, Bold Italic, DejaVu Sans Mono Bold.
  std::vector<std::span<const unsigned char>> fonts;
};

const ReportResources& embedded_report_resources();

}  // namespace kx4800::core
