/*
 * Implements the report command. The date is taken on the calling coroutine, typesetting and
 * writing run on the blocking pool, and the file is opened only after both succeed. Each failure
 * comes back as the command's error text, and success answers JSON null.
 */
#include "report/generate_calibration_report.hpp"

#include <chrono>
#include <exception>

#include "kx4800/platform/files/replace_file.hpp"
#include "kx4800/platform/runtime/runtime.hpp"
#include "report/compile_report.hpp"

namespace kx4800::core {

std::string format_report_date(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // Sixteen bytes hold "dd/mm/yyyy" plus its terminator; if strftime cannot fit the text it
  // returns 0 and the result is empty.
  char text[16];
  const std::size_t length = std::strftime(text, sizeof text, "%d/%m/%Y", &local);
  return std::string(text, length);
}

std::expected<void, std::string> write_report_file(const std::string& path,
                                                   std::span<const unsigned char> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = platform::files::replace_file(path, text); !written)
    return std::unexpected("Failed to write " + path + ": " + written.error().message());
  return {};
}

asio::awaitable<CommandResult> generate_calibration_report(AppHandle& app, asio::thread_pool& blocking,
                                                           CalibrationReportRequest request) {
  const std::string date =
      format_report_date(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));

  // Outer error: the work itself broke down; inner error: its failure text.
  using WorkResult = std::expected<std::expected<void, std::string>, std::string>;
  // The lambda copies the request and the date, so it owns everything it reads on the pool thread.
  auto work = [request, date]() -> WorkResult {
    try {
      auto pdf =
          compile_report(request.serial_number, request.firmware_revision, request.hardware_revision, date);
      if (!pdf) return std::expected<void, std::string>(std::unexpect, pdf.error());
      return write_report_file(request.path, *pdf);
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  };
  WorkResult outcome;
  // This second catch covers exceptions thrown by run_blocking itself rather than by the work.
  try {
    outcome = co_await platform::runtime::run_blocking(blocking, std::move(work));
  } catch (const std::exception& e) {
    outcome = std::unexpected(std::string(e.what()));
  }
  if (!outcome) co_return std::unexpected("Report generation task failed: " + outcome.error());
  // Inner errors already carry their stage prefix, so they are passed on as they are.
  if (!*outcome) co_return std::unexpected(outcome->error());

  if (auto opened = app.open_with_default_app(request.path); !opened)
    co_return std::unexpected("Failed to open " + request.path + ": " + opened.error());
  co_return Json(nullptr);
}

}  // namespace kx4800::core
