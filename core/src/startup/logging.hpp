#pragma once
// The logging facility: standard output and a rotating file in the log folder,
// one line per record in the layout of make_log_formatter().
#include <spdlog/formatter.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>

#include "common/log.hpp"

namespace kx4800::core {

inline constexpr std::size_t kLogFileSizeLimit = 50'000'000;

// "2025-03-07 14:05:09.042 WARN  [target] message" in UTC.
std::unique_ptr<spdlog::formatter> make_log_formatter();

// Sets up the default logger (target kCoreLogTarget) with `level` writing to
// standard output and to `log_file`. Other targets clone the default logger.
// When the file cannot be opened the log goes to standard output only, and
// standard error says why.
void configure_logging(spdlog::level::level_enum level, const std::filesystem::path& log_file);

}  // namespace kx4800::core
