#pragma once
// Loggers by target. Start-up configures spdlog's default logger (sinks,
// level filter, line layout); a target's logger is a copy of it made at first
// use and registered under the target's name, so every target shares the
// sinks, the filter and the layout. A logger registered under a target before
// its first use (by start-up or a test) is used as it is.
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kx4800::core {

inline std::shared_ptr<spdlog::logger> logger_for(std::string_view target) {
  static std::mutex creating;
  std::lock_guard lock(creating);
  std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = spdlog::default_logger()->clone(name);
  spdlog::register_logger(logger);
  return logger;
}

// The core's own records.
inline constexpr const char* kCoreLogTarget = "kx4800_interface_lib";
inline std::shared_ptr<spdlog::logger> core_log() { return logger_for(kCoreLogTarget); }

}  // namespace kx4800::core
