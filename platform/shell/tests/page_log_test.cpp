/*
 * Checks forward_page_log, which passes a page's log record into the shell's logging. The fixture
 * installs a default logger that writes "%l [%n] %v" lines into a string, and it puts back the
 * previous logger afterwards.
 */
#include "host_services/page_log.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

namespace kx4800::platform::shell {
namespace {

using core::Json;

// Sends every record of the default logger (and its copies) to `lines`.
struct PageLog : ::testing::Test {
  std::ostringstream lines;
  std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();

  void SetUp() override {
    auto logger =
        std::make_shared<spdlog::logger>("default", std::make_shared<spdlog::sinks::ostream_sink_st>(lines));
    logger->set_pattern("%l [%n] %v");
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  void TearDown() override { spdlog::set_default_logger(previous); }
};

TEST_F(PageLog, ControlCharactersCannotBreakTheLine) {
  ASSERT_TRUE(
      forward_page_log(Json{{"level", "warn"},
                            {"message", "update failed\ninfo [kx4800_interface_lib] \x1b[31mforged\\"},
                            {"target", "updater\r\n\x07"}}));
  ASSERT_TRUE(forward_page_log(Json{{"level", "info"}, {"message", "C:\\tmp \xC2\x85 ok"}}));
  EXPECT_EQ(
      lines.str(),
      "warning [updater\\r\\n\\u{7}] update failed\\ninfo [kx4800_interface_lib] \\u{1b}[31mforged\\\\\n"
      "info [webview] C:\\\\tmp \\u{85} ok\n");
}

TEST_F(PageLog, TargetsAreNotRegisteredOnePerName) {
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(forward_page_log(
        Json{{"level", "debug"}, {"message", "m"}, {"target", "page-" + std::to_string(i)}}));
  // Each target is written as a name without registering a logger for it, so a thousand targets
  // add nothing to spdlog's registry.
  EXPECT_EQ(spdlog::get("page-0"), nullptr);
  EXPECT_EQ(spdlog::get("page-999"), nullptr);
  EXPECT_NE(lines.str().find("debug [page-999] m\n"), std::string::npos);
}

TEST_F(PageLog, BadArgumentsAreRefused) {
  const struct {
    Json args;
    std::string error;
  } cases[] = {
      {Json{{"level", "info"}}, "host:log.forward: argument \"message\" must be a string"},
      {Json{{"level", "verbose"}, {"message", "m"}},
       "host:log.forward: argument \"level\" must be trace, debug, info, warn or error"},
      {Json{{"message", "m"}},
       "host:log.forward: argument \"level\" must be trace, debug, info, warn or error"},
  };
  for (const auto& c : cases) {
    auto forwarded = forward_page_log(c.args);
    ASSERT_FALSE(forwarded) << c.args.dump();
    EXPECT_EQ(forwarded.error(), c.error);
  }
  // A refused record writes nothing.
  EXPECT_EQ(lines.str(), "");
}

}  // namespace
}  // namespace kx4800::platform::shell
