/*
 * Maps the log-level variable's text to an spdlog level by comparing it with six names, with ASCII
 * letters folded to lower case. Unset, empty or non-UTF-8 values quietly give debug. Any other
 * unknown value gives debug plus a warning line that holds the quoted text.
 */
#include "startup/log_level.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "kx4800/platform/text/quote.hpp"
#include "kx4800/platform/text/utf8.hpp"

namespace kx4800::core {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z fold, so bytes outside ASCII must match exactly; for example "Warn" becomes
    // "warn" and then equals that name.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

LogLevelChoice parse_log_level(const char* value) {
  constexpr auto kDefault = spdlog::level::debug;
  if (value == nullptr) return {kDefault, std::nullopt};
  const std::string_view text(value);
  if (text.empty() || !platform::text::is_valid_utf8(text)) return {kDefault, std::nullopt};

  static constexpr std::array<std::pair<std::string_view, spdlog::level::level_enum>, 6> kNames{{
      {"off", spdlog::level::off},
      {"error", spdlog::level::err},
      {"warn", spdlog::level::warn},
      {"info", spdlog::level::info},
      {"debug", spdlog::level::debug},
      {"trace", spdlog::level::trace},
  }};
  for (const auto& [name, level] : kNames) {
    if (equals_ignoring_ascii_case(text, name)) return {level, std::nullopt};
  }
  return {kDefault, fmt::format("Invalid MORVANTA_KX4800_LOG_LEVEL value {}, falling back to \"debug\"\n",
                                platform::text::quote(text))};
}

}  // namespace kx4800::core
