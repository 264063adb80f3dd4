#pragma once
// The command that writes the factory test report and opens it.
#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <ctime>
#include <expected>
#include <span>
#include <string>

#include "common/command_result.hpp"
#include "common/host.hpp"

namespace kx4800::core {

struct CalibrationReportRequest {
  std::string path;  // where the PDF goes
  std::string serial_number;
  std::string firmware_revision;
  std::string hardware_revision;
};

// Typesets and writes on `blocking` (the runtime's pool for blocking work),
// then opens the file with the default application. Answers null.
asio::awaitable<CommandResult> generate_calibration_report(AppHandle& app, asio::thread_pool& blocking,
                                                           CalibrationReportRequest request);

// The local calendar date of `when` as "%d/%m/%Y".
std::string format_report_date(std::time_t when);

// Creates the file or replaces it whole (a failed write keeps the old file);
// "Failed to write <path>: <reason>".
std::expected<void, std::string> write_report_file(const std::string& path,
                                                   std::span<const unsigned char> bytes);

}  // namespace kx4800::core
