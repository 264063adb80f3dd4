#pragma once
// The level filter chosen by MORVANTA_KX4800_LOG_LEVEL.
#include <spdlog/common.h>
#include <optional>
#include <string>
#include <string_view>

namespace kx4800::core {

struct LogLevelChoice {
  spdlog::level::level_enum level;
  // The line for standard error when the value named no level.
  std::optional<std::string> warning;
};

// `value` is the variable's value, or nullptr when it is unset.
LogLevelChoice parse_log_level(const char* value);

}  // namespace kx4800::core
