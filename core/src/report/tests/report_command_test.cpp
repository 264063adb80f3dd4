// The command: date, writing, opening and their failure texts.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>

#include "commands/command_dispatcher_factory.hpp"
#include "common/testing/fake_app_handle.hpp"
#include "common/testing/temp_dir.hpp"
#include "file_size_limit.hpp"
#include "kx4800/platform/runtime/runtime.hpp"
#include "pdf_tools.hpp"
#include "report/generate_calibration_report.hpp"

namespace kx4800::core {
namespace {

using kx4800::testing::pdf_text;
using kx4800::testing::temp_path;

// Stands in for the host. It records every path it is asked to open under a mutex, and fails the
// open with open_error when that is set.
class FakeApp : public AppHandle {
 public:
  std::expected<void, std::string> emit(std::string_view, const Json&) override { return {}; }
  std::expected<std::filesystem::path, std::string> home_dir() const override { return "/tmp"; }
  std::expected<void, std::string> open_with_default_app(const std::filesystem::path& file) override {
    std::lock_guard lock(mutex);
    opened.push_back(file);
    if (open_error) return std::unexpected(*open_error);
    return {};
  }
  std::shared_ptr<ProgressChannel> progress_channel(std::uint32_t) override { return nullptr; }

  std::mutex mutex;
  std::vector<std::filesystem::path> opened;
  std::optional<std::string> open_error;
};

class ReportCommand : public ::testing::Test {
 protected:
  // Runs the command on the runtime's io context and blocks on the future until it answers. The
  // firmware and hardware revisions are fixed at "1.4.2" and "v1".
  CommandResult generate(const std::string& path, const std::string& serial = "5829147000123") {
    auto done =
        asio::co_spawn(runtime.io(),
                       generate_calibration_report(app, runtime.blocking_pool(),
                                                   CalibrationReportRequest{path, serial, "1.4.2", "v1"}),
                       asio::use_future);
    return done.get();
  }

  platform::runtime::Runtime runtime;
  FakeApp app;
};

TEST_F(ReportCommand, WritesTheReportWithTodaysLocalDateAndOpensIt) {
  const auto path = temp_path("report.pdf");
  // The expected date comes from the same formatter the command uses, applied to the current time.
  const std::string today = format_report_date(std::time(nullptr));
  const CommandResult result = generate(path.string());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->is_null());
  EXPECT_EQ(app.opened, std::vector<std::filesystem::path>{path});
  const std::string text = pdf_text(path);
  EXPECT_NE(text.find("Manufacturing Date " + today), std::string::npos);
  EXPECT_NE(text.find("Test Date " + today), std::string::npos);
}

TEST_F(ReportCommand, ReplacesAnExistingFile) {
  const auto path = temp_path("old.pdf");
  // A 2,000,000-byte filler file must end up as a complete, smaller PDF, showing that the report
  // replaces the file rather than writing over its start.
  std::ofstream(path) << std::string(2'000'000, 'x');
  ASSERT_TRUE(generate(path.string()).has_value());
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_TRUE(bytes.starts_with("%PDF-"));
  EXPECT_TRUE(bytes.ends_with("%%EOF\n"));
  EXPECT_LT(bytes.size(), 2'000'000u);
}

TEST_F(ReportCommand, MissingFolderFailsToWriteAndOpensNothing) {
  // The folder is never created, so the write fails with the system's text for a missing path.
  const std::string path = (temp_path("no-such-folder") / "report.pdf").string();
  const CommandResult result = generate(path);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to write " + path + ": No such file or directory");
  EXPECT_TRUE(app.opened.empty());
}

TEST(ReportFile, AFailedWriteKeepsTheOldReport) {
  core::testing::TempDir folder;
  const auto path = folder.path() / "report.pdf";
  std::ofstream(path) << "the old report";
  const std::vector<unsigned char> pdf(100'000, 'p');
  std::expected<void, std::string> written;
  {
    // While in scope, the limit caps file size at 4096 bytes, so the 100,000-byte write fails; the
    // scope closes before the checks run.
    platform::files::testing::FileSizeLimit full_disk(4096);
    written = write_report_file(path.string(), pdf);
  }
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Failed to write " + path.string() + ": File too large");
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old report");
  // Exactly one entry must remain: the old report, with no temporary file left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1)
      << "a temporary file was left behind";
}

// Opening happens after writing, so a failed open still leaves the finished report on disk.
TEST_F(ReportCommand, OpenerFailureLeavesTheReportWritten) {
  app.open_error = "no application handles PDF files";
  const auto path = temp_path("kept.pdf");
  const CommandResult result = generate(path.string());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to open " + path.string() + ": no application handles PDF files");
  EXPECT_NE(pdf_text(path).find("Factory Calibration and Test Report"), std::string::npos);
}

TEST_F(ReportCommand, CompilationFailureWritesNothing) {
  const auto path = temp_path("never.pdf");
  // An 8000-character serial cannot fit a page, so compilation fails before anything is written or
  // opened.
  const CommandResult result = generate(path.string(), std::string(8000, 'W'));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Report compilation failed: content is taller than the page");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(app.opened.empty());
}

TEST(ReportCommandTable, TheBridgeReachesTheCommand) {
  platform::runtime::Runtime runtime;
  testing::FakeAppHandle app;
  Kx4800DevicesState devices;
  FirmwareUploadState uploads;
  InstrumentState instruments;
  // The dispatcher is built from the same runtime and a fake app. The command is named by string,
  // and its answer arrives through the callback.
  auto dispatcher = make_command_dispatcher({app, runtime, devices, uploads, instruments});
  const auto path = temp_path("bridged.pdf");
  std::promise<CommandResult> answer;
  // Request fields arrive in camelCase; the text check below shows hardwareRevision "v3" reaching
  // the printed report.
  ASSERT_TRUE(dispatcher->dispatch("generate_calibration_report",
                                   Json{{"path", path.string()},
                                        {"serialNumber", "5829147000123"},
                                        {"firmwareRevision", "1.4.2"},
                                        {"hardwareRevision", "v3"}},
                                   [&answer](CommandResult result) { answer.set_value(std::move(result)); }));
  const CommandResult result = answer.get_future().get();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->is_null());
  EXPECT_NE(pdf_text(path).find("Hardware Revision v3 Firmware Revision 1.4.2"), std::string::npos);
  EXPECT_EQ(app.opened(), std::vector<std::filesystem::path>{path});
}

TEST(ReportDate, IsTheLocalCalendarDate) {
  // The caller's TZ, and whether it was set at all, are saved so the loop's changes can be undone.
  const std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
  const bool had = std::getenv("TZ") != nullptr;
  struct Case {
    const char* tz;
    std::time_t utc;
    const char* expected;
  };
  // 2026-03-06 11:00 UTC and 2026-03-07 10:30 UTC
  const Case cases[] = {{"UTC0", 1772794800, "06/03/2026"},
                        {"KIR-14", 1772794800, "07/03/2026"},
                        {"SST11", 1772879400, "06/03/2026"},
                        {"UTC0", 1772879400, "07/03/2026"}};
  // POSIX TZ signs are inverted. "KIR-14" is fourteen hours ahead, so 11:00 UTC becomes 01:00 the
  // next day. "SST11" is eleven hours behind, so 10:30 UTC becomes 23:30 the day before.
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    // tzset makes localtime_r see the new TZ value.
    tzset();
    EXPECT_EQ(format_report_date(c.utc), c.expected) << c.tz;
  }
  // Restores or removes TZ, then calls tzset again so later tests run in the original zone.
  if (had)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace kx4800::core
