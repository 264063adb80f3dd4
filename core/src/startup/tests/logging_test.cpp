/*
 * Tests parse_log_level against a table of values. It also checks the formatter's line layout and
 * UTC time by logging through a logger that writes into a string stream.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <regex>
#include <sstream>

#include "startup/log_level.hpp"
#include "startup/logging.hpp"

namespace kx4800::core {
namespace {

TEST(LogLevel, ParsesTheVariableWordForWord) {
  using spdlog::level::level_enum;
  struct Case {
    const char* value;
    level_enum level;
    const char* warning;  // nullptr: none
  };
  // Matching is exact apart from ASCII case, so surrounding spaces and near-synonyms such as
  // "verbose" and "warning" give the warning, while unset, empty or non-UTF-8 values give debug
  // silently.
  const Case cases[] = {
      {nullptr, level_enum::debug, nullptr},
      {"", level_enum::debug, nullptr},
      {"TRACE", level_enum::trace, nullptr},
      {"Warn", level_enum::warn, nullptr},
      {"info", level_enum::info, nullptr},
      {"INFO", level_enum::info, nullptr},
      {"eRRoR", level_enum::err, nullptr},
      {"off", level_enum::off, nullptr},
      {"debug", level_enum::debug, nullptr},
      {"\xff\xfe", level_enum::debug, nullptr},  // not UTF-8: silently debug
      {" info", level_enum::debug,
       "Invalid MORVANTA_KX4800_LOG_LEVEL value \" info\", falling back to \"debug\"\n"},
      {"info ", level_enum::debug,
       "Invalid MORVANTA_KX4800_LOG_LEVEL value \"info \", falling back to \"debug\"\n"},
      {"verbose", level_enum::debug,
       "Invalid MORVANTA_KX4800_LOG_LEVEL value \"verbose\", falling back to \"debug\"\n"},
      {"warning", level_enum::debug,
       "Invalid MORVANTA_KX4800_LOG_LEVEL value \"warning\", falling back to \"debug\"\n"},
      // Not-ASCII letters do not fold: "ınfo" (dotless i) is no level.
      {"\xc4\xb1nfo", level_enum::debug,
       "Invalid MORVANTA_KX4800_LOG_LEVEL value \"\xc4\xb1nfo\", falling back to \"debug\"\n"},
      {"a\"b\\c\td\ne\x1b", level_enum::debug,
       "Invalid MORVANTA_KX4800_LOG_LEVEL value \"a\\\"b\\\\c\\td\\ne\\u{1b}\", falling back to \"debug\"\n"},
  };
  for (const auto& c : cases) {
    // Names the failing case's value in any failure message, with "(unset)" for nullptr.
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    const auto choice = parse_log_level(c.value);
    EXPECT_EQ(choice.level, c.level);
    if (c.warning == nullptr) {
      EXPECT_FALSE(choice.warning.has_value());
    } else {
      EXPECT_EQ(choice.warning.value_or(""), c.warning);
    }
  }
}

// Formats one record with the real formatter under the given logger name, with the level set to
// trace so every case is written.
std::string format_one(spdlog::level::level_enum level, const std::string& target, const std::string& text) {
  std::ostringstream out;
  spdlog::logger logger(target, std::make_shared<spdlog::sinks::ostream_sink_st>(out));
  logger.set_formatter(make_log_formatter());
  logger.set_level(spdlog::level::trace);
  logger.log(level, text);
  return out.str();
}

TEST(LogLine, LayoutIsUtcTimeLevelPaddedToFiveTargetMessage) {
  // Each expected value is the five-character level name plus the following space, the six
  // characters that (.{6}) captures.
  const std::pair<spdlog::level::level_enum, std::string> cases[] = {
      {spdlog::level::warn, "WARN  "},  {spdlog::level::info, "INFO  "},  {spdlog::level::err, "ERROR "},
      {spdlog::level::debug, "DEBUG "}, {spdlog::level::trace, "TRACE "},
  };
  // The bracketed name is the value the regex expects kCoreLogTarget to hold.
  const std::regex layout(
      R"(^(\d{4}-\d{2}-\d{2}) (\d{2}):(\d{2}):\d{2}\.\d{3} (.{6})\[kx4800_interface_lib\] hello world\n$)");
  for (const auto& [level, expected] : cases) {
    const std::string line = format_one(level, kCoreLogTarget, "hello world");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, layout)) << line;
    EXPECT_EQ(match[4].str(), expected);
  }
}

TEST(LogLine, TimeIsUtcWhateverTheTimeZone) {
  const char* previous = std::getenv("TZ");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14: the hour always differs
  tzset();
  // before and after bracket the logging call, so the logged second, read back as UTC, must fall
  // between them, with one second of slack below.
  const std::time_t before = std::time(nullptr);
  const std::string line = format_one(spdlog::level::info, "t", "m");
  const std::time_t after = std::time(nullptr);
  // TZ is restored before the assertions, so a failing check cannot leave the time zone changed
  // for later tests.
  if (previous != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  std::tm tm{};
  // The first 19 characters are the date and time to the second, and timegm reads them as UTC, so
  // a local-time stamp would miss the range by hours.
  ASSERT_NE(strptime(line.substr(0, 19).c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr) << line;
  const std::time_t logged = timegm(&tm);
  EXPECT_GE(logged, before - 1);
  EXPECT_LE(logged, after);
}

}  // namespace
}  // namespace kx4800::core
