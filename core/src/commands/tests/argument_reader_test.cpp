#include "commands/argument_reader.hpp"

#include <gtest/gtest.h>

#include "common/testing/fake_app_handle.hpp"

namespace kx4800::core {
namespace {

struct ArgumentCase {
  const char* label;
  ArgType type;
  const char* value_json;
  bool accepted;
};

class ArgumentTypes : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTypes, AcceptsOnlyValuesOfTheDeclaredType) {
  const ArgumentCase& c = GetParam();
  testing::FakeAppHandle app;
  app.open_channel(7);
  const ArgSpec specs[] = {{"value", c.type}};
  Json args = {{"value", Json::parse(c.value_json)}};

  auto read = read_arguments("some_command", specs, args, app);

  EXPECT_EQ(read.has_value(), c.accepted) << (read ? "" : read.error());
  if (!read) {
    EXPECT_NE(read.error().find("\"value\""), std::string::npos) << read.error();
    EXPECT_NE(read.error().find("some_command"), std::string::npos) << read.error();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Strict, ArgumentTypes,
    ::testing::Values(ArgumentCase{"uint8_max", ArgType::uint8, "255", true},
                      ArgumentCase{"uint8_overflow", ArgType::uint8, "256", false},
                      ArgumentCase{"uint16_max", ArgType::uint16, "65535", true},
                      ArgumentCase{"uint16_overflow", ArgType::uint16, "70000", false},
                      ArgumentCase{"uint16_negative", ArgType::uint16, "-1", false},
                      ArgumentCase{"uint16_float", ArgType::uint16, "1.5", false},
                      ArgumentCase{"uint16_integral_float", ArgType::uint16, "80.0", false},
                      ArgumentCase{"uint16_bool", ArgType::uint16, "true", false},
                      ArgumentCase{"uint16_string", ArgType::uint16, "\"80\"", false},
                      ArgumentCase{"uint64_max", ArgType::uint64, "18446744073709551615", true},
                      ArgumentCase{"uint64_negative", ArgType::uint64, "-5000", false},
                      ArgumentCase{"uint64_exponent", ArgType::uint64, "1e3", false},
                      ArgumentCase{"float_fraction", ArgType::float64, "0.25", true},
                      ArgumentCase{"float_integer", ArgType::float64, "2", true},
                      ArgumentCase{"float_bool", ArgType::float64, "false", false},
                      ArgumentCase{"float_string", ArgType::float64, "\"0.25\"", false},
                      ArgumentCase{"float_null", ArgType::float64, "null", false},
                      ArgumentCase{"bool_true", ArgType::boolean, "true", true},
                      ArgumentCase{"bool_string", ArgType::boolean, "\"true\"", false},
                      ArgumentCase{"bool_number", ArgType::boolean, "1", false},
                      ArgumentCase{"string_text", ArgType::string, "\"/dev/ttyUSB0\"", true},
                      ArgumentCase{"string_number", ArgType::string, "5", false},
                      ArgumentCase{"string_null", ArgType::string, "null", false},
                      ArgumentCase{"channel_open", ArgType::channel, "\"__CHANNEL__:7\"", true},
                      ArgumentCase{"channel_not_open", ArgType::channel, "\"__CHANNEL__:8\"", false},
                      ArgumentCase{"channel_no_id", ArgType::channel, "\"__CHANNEL__:\"", false},
                      ArgumentCase{"channel_signed_id", ArgType::channel, "\"__CHANNEL__:+7\"", false},
                      ArgumentCase{"channel_trailing_text", ArgType::channel, "\"__CHANNEL__:7x\"", false},
                      ArgumentCase{"channel_id_overflow", ArgType::channel, "\"__CHANNEL__:4294967303\"",
                                   false},
                      ArgumentCase{"channel_bare_number", ArgType::channel, "7", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ArgumentReader, ReadsEveryDeclaredKeyWithItsValue) {
  testing::FakeAppHandle app;
  auto channel = app.open_channel(3);
  const ArgSpec specs[] = {{"relay", ArgType::uint8},       {"closed", ArgType::boolean},
                           {"volts", ArgType::float64},     {"path", ArgType::string},
                           {"port", ArgType::uint16},       {"timeoutMs", ArgType::uint64},
                           {"onProgress", ArgType::channel}};
  Json args = Json::parse(
      R"({"relay":50,"closed":true,"volts":12.5,"path":"/tmp/x","port":8080,"timeoutMs":5000,
          "onProgress":"__CHANNEL__:3","unlisted":"ignored"})");

  auto read = read_arguments("cmd", specs, args, app);

  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->uint8("relay"), 50);
  EXPECT_TRUE(read->boolean("closed"));
  EXPECT_DOUBLE_EQ(read->float64("volts"), 12.5);
  EXPECT_EQ(read->string("path"), "/tmp/x");
  EXPECT_EQ(read->uint16("port"), 8080);
  EXPECT_EQ(read->uint64("timeoutMs"), 5000u);
  EXPECT_EQ(read->channel("onProgress"), channel);
}

TEST(ArgumentReader, MissingKeyNamesTheKeyAndTheCommand) {
  testing::FakeAppHandle app;
  const ArgSpec specs[] = {{"host", ArgType::string}, {"port", ArgType::uint16}};

  auto read = read_arguments("wait_for_port", specs, Json{{"host", "127.0.0.1"}}, app);

  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "command wait_for_port: missing required argument \"port\"");
}

TEST(ArgumentReader, ArgumentsMustBeAnObjectOrNothing) {
  testing::FakeAppHandle app;
  EXPECT_TRUE(read_arguments("is_expert_mode", {}, Json(), app).has_value());
  EXPECT_TRUE(read_arguments("is_expert_mode", {}, Json::object(), app).has_value());
  EXPECT_FALSE(read_arguments("is_expert_mode", {}, Json::array(), app).has_value());
  const ArgSpec specs[] = {{"program", ArgType::string}};
  auto read = read_arguments("is_program_installed", specs, Json(), app);
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().find("\"program\""), std::string::npos);
}

TEST(ArgumentReader, LongOffendingValuesAreCutShort) {
  testing::FakeAppHandle app;
  const ArgSpec specs[] = {{"port", ArgType::uint16}};
  auto read = read_arguments("wait_for_port", specs, Json{{"port", std::string(10000, 'x')}}, app);
  ASSERT_FALSE(read.has_value());
  EXPECT_LT(read.error().size(), 200u);
}

}  // namespace
}  // namespace kx4800::core
