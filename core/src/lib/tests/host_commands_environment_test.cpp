/*
 * Tests the environment switches. Expert mode turns on only for the exact text "1". The update
 * policy answers "boot" or "none" and warns through the core's logger about any other non-empty
 * value. ScopedEnv sets or unsets a variable for the length of one case. The update-policy fixture
 * adds a ring-buffer sink to the core's logger and removes it afterwards, so records can be
 * counted around each call.
 */
#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "common/log.hpp"
#include "lib/host_commands.hpp"
#include "scoped_env.hpp"

namespace kx4800::core {
namespace {

TEST(ExpertMode, OnlyTheExactTextOneSwitchesItOn) {
  struct Case {
    std::optional<std::string> value;
    bool expert;
  };
  // Unset, empty, padded, newline-terminated and other truthy words all leave expert mode off.
  for (const Case& c :
       {Case{std::nullopt, false}, Case{"1", true}, Case{"", false}, Case{"true", false}, Case{"yes", false},
        Case{"01", false}, Case{" 1", false}, Case{"1\n", false}, Case{"\xff", false}}) {
    testing::ScopedEnv env("MORVANTA_KX4800_EXPERT", c.value);
    EXPECT_EQ(is_expert_mode(), c.expert) << c.value.value_or("<unset>");
  }
}

// Captures the core's log records as "level|message".
class UpdatePolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    use_pattern("%l|%v");
    core_log()->sinks().push_back(sink_);
  }
  // pop_back relies on the sink added in SetUp still being the last one.
  void TearDown() override { core_log()->sinks().pop_back(); }
  std::vector<std::string> records() { return sink_->last_formatted(); }
  void use_pattern(const std::string& pattern) {
    sink_->set_formatter(
        std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::local, ""));
  }

  // Holds the last 16 formatted records.
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ =
      std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
};

TEST_F(UpdatePolicy, AnswersBootOrNoneAndWarnsAboutAnythingElse) {
  struct Case {
    std::optional<std::string> value;
    std::string policy;
    std::string warning;  // empty: no record
  };
  // Case does not matter for the two known words, but surrounding spaces or newlines do. The
  // warning quotes the original, unfolded value with escapes.
  const Case cases[] = {
      {std::nullopt, "boot", ""},
      {"", "boot", ""},
      {"boot", "boot", ""},
      {"NONE", "none", ""},
      {"nOnE", "none", ""},
      {"Boot", "boot", ""},
      {"\xff", "boot", ""},
      {" none", "boot",
       R"(warning|Invalid MORVANTA_KX4800_UPDATE_CHECK value " none", falling back to "boot")"},
      {"Never\n", "boot",
       R"(warning|Invalid MORVANTA_KX4800_UPDATE_CHECK value "Never\n", falling back to "boot")"},
      {"say \"no\"", "boot",
       R"(warning|Invalid MORVANTA_KX4800_UPDATE_CHECK value "say \"no\"", falling back to "boot")"},
  };
  for (const Case& c : cases) {
    // Counting records before and after the call shows whether this case alone logged a warning.
    std::size_t before = records().size();
    testing::ScopedEnv env("MORVANTA_KX4800_UPDATE_CHECK", c.value);
    EXPECT_EQ(update_check_policy(), c.policy) << c.value.value_or("<unset>");
    auto after = records();
    if (c.warning.empty()) {
      EXPECT_EQ(after.size(), before) << c.value.value_or("<unset>");
    } else {
      ASSERT_EQ(after.size(), before + 1) << *c.value;
      EXPECT_EQ(after.back(), c.warning);
    }
  }
}

TEST_F(UpdatePolicy, WarningCarriesTheCoresTarget) {
  // The pattern keeps only the logger name, showing that the warning goes to the
  // kx4800_interface_lib logger.
  use_pattern("[%n]");
  testing::ScopedEnv env("MORVANTA_KX4800_UPDATE_CHECK", "daily");
  update_check_policy();
  ASSERT_FALSE(records().empty());
  EXPECT_EQ(records().back(), "[kx4800_interface_lib]");
}

}  // namespace
}  // namespace kx4800::core
