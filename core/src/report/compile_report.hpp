#pragma once
// Typesets the factory test report from its four inputs.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kx4800/platform/typeset/engine.hpp"
#include "report/report_resources.hpp"

namespace kx4800::core {

// The message of each diagnostic, in order, joined with "; ".
std::string join_diagnostics(const std::vector<platform::typeset::Diagnostic>& diagnostics);

// PDF bytes, or "Report compilation failed: ..." / "PDF export failed: ...".
std::expected<std::vector<unsigned char>, std::string> compile_report(
    std::string_view serial_number, std::string_view firmware_revision, std::string_view hardware_revision,
    std::string_view date, const platform::typeset::PdfOptions& pdf_options = {},
    const ReportResources& resources = embedded_report_resources());

}  // namespace kx4800::core
