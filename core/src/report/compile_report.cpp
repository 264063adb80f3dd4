/*
 * Turns the four report inputs into PDF bytes. It names them as template inputs, gathers the
 * template, fonts and logo into typesetting sources, compiles, then exports. A failing stage
 * becomes one text with a stage prefix, with diagnostics joined by join_diagnostics.
 */
#include "report/compile_report.hpp"

namespace kx4800::core {
namespace {

namespace typeset = platform::typeset;

// Only the embedded resources, recognised by address, share one font load held in a function-local
// static, so a failed load is kept for the process too. Any other resources load their fonts on
// each call.
std::expected<std::shared_ptr<const typeset::FontSet>, std::string> fonts_of(
    const ReportResources& resources) {
  // The program's own fonts are copied into memory files once per process.
  if (&resources == &embedded_report_resources()) {
    static const auto embedded = typeset::FontSet::load(resources.fonts);
    return embedded;
  }
  return typeset::FontSet::load(resources.fonts);
}

}  // namespace

std::string join_diagnostics(const std::vector<typeset::Diagnostic>& diagnostics) {
  std::string text;
  for (const auto& diagnostic : diagnostics) {
    if (!text.empty()) text += "; ";
    text += diagnostic.message;
  }
  return text;
}

std::expected<std::vector<unsigned char>, std::string> compile_report(
    std::string_view serial_number, std::string_view firmware_revision, std::string_view hardware_revision,
    std::string_view date, const typeset::PdfOptions& pdf_options, const ReportResources& resources) {
  const typeset::Inputs inputs{{"serial_number", std::string(serial_number)},
                               {"firmware_revision", std::string(firmware_revision)},
                               {"hardware_revision", std::string(hardware_revision)},
                               {"date", std::string(date)}};
  auto fonts = fonts_of(resources);
  if (!fonts) return std::unexpected("Report compilation failed: " + fonts.error());
  // The logo is offered under the file name "logo.png", which the template must use to reach it.
  const typeset::Sources sources{resources.template_text, *fonts, {{"logo.png", resources.logo_png}}};

  auto document = typeset::compile(sources, inputs);
  if (!document) {
    const auto& failure = document.error();
    // Diagnostics, when there are any, replace the failure's own message.
    return std::unexpected("Report compilation failed: " + (failure.diagnostics.empty()
                                                                ? failure.message
                                                                : join_diagnostics(failure.diagnostics)));
  }
  auto pdf = typeset::export_pdf(*document, pdf_options);
  if (!pdf) return std::unexpected("PDF export failed: " + join_diagnostics(pdf.error()));
  return std::move(*pdf);
}

}  // namespace kx4800::core
