/*
 * Builds the log line layout and installs the default logger. The layout is a UTC pattern
 * formatter with a custom '*' flag that prints the level in fixed-width capitals. The logger
 * writes to standard output and, when its folder and file can be made, to a size-rotated file.
 * Records logged before configure_logging runs go to whatever default logger spdlog already had.
 */
#include "startup/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <vector>

namespace kx4800::core {

namespace {

// The level name in capitals, padded to five characters (spdlog's own names
// are lower case and its padding does not apply to custom flags).
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::trace:
        name = "TRACE";
        break;
      case spdlog::level::debug:
        name = "DEBUG";
        break;
      case spdlog::level::info:
        name = "INFO ";
        break;
      case spdlog::level::warn:
        name = "WARN ";
        break;
      // Every level not listed above, critical included, prints ERROR.
      default:
        name = "ERROR";
        break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog clones custom flags when it copies a formatter, and this flag has no state, so a fresh
  // instance is enough.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

// Passed as the rotating sink's file count, so the live file and at most two older ones are kept,
// each up to kLogFileSizeLimit bytes.
constexpr std::size_t kRotatedFiles = 2;

}  // namespace

std::unique_ptr<spdlog::formatter> make_log_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // The '*' flag is registered before set_pattern so the pattern can use %*; %e is milliseconds,
  // %n the logger's name and %v the message.
  formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S.%e %* [%n] %v");
  return formatter;
}

void configure_logging(spdlog::level::level_enum level, const std::filesystem::path& log_file) {
  // Standard output comes first and does not depend on the file system, so the logger has a sink
  // even when the file step fails.
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_sink_mt>()};
  // Both create_directories and opening the rotating file can throw, and either failure leaves
  // standard output as the only sink.
  try {
    std::filesystem::create_directories(log_file.parent_path());
    sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(log_file.string(),
                                                                           kLogFileSizeLimit, kRotatedFiles));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "cannot open the log file %s: %s\n", log_file.c_str(), error.what());
  }
  auto logger = std::make_shared<spdlog::logger>(kCoreLogTarget, sinks.begin(), sinks.end());
  logger->set_formatter(make_log_formatter());
  logger->set_level(level);
  // One record is one complete line in both targets, also when read live.
  logger->flush_on(spdlog::level::trace);
  spdlog::set_default_logger(std::move(logger));
}

}  // namespace kx4800::core
