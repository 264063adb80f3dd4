/*
 * Checks parse_bridge_message, which turns a page's JSON text into a command call and refuses
 * calls without the shim's key. It also checks that page_shim_source embeds the key and that
 * delivery_script builds a call to the shim's global. Each refusal is compared with its exact
 * error text.
 */
#include <gtest/gtest.h>

#include "bridge_message.hpp"
#include "page_shim.hpp"

namespace kx4800::platform::shell {
namespace {

constexpr std::string_view kKey = "0123abcd";

TEST(BridgeMessage, AcceptsACallWithOrWithoutArguments) {
  auto call =
      parse_bridge_message(R"({"id":1,"cmd":"wait_for_port","args":{"port":22},"key":"0123abcd"})", kKey);
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->command, "wait_for_port");
  EXPECT_EQ(call->args, core::Json::parse(R"({"port":22})"));

  // A missing "args" field and an explicit null both become an empty object.
  for (const char* text :
       {R"({"cmd":"x","key":"0123abcd"})", R"({"cmd":"x","args":null,"key":"0123abcd"})"}) {
    auto bare = parse_bridge_message(text, kKey);
    ASSERT_TRUE(bare.has_value()) << text;
    EXPECT_EQ(bare->args, core::Json::object());
  }
}

TEST(BridgeMessage, RejectsMalformedCallsWithAClearText) {
  // The shape check comes before the key check: empty text and non-objects carry no key yet get
  // the shape text. An empty or non-string cmd gets that same text, and non-object args are
  // reported with the command name.
  const std::pair<const char*, const char*> cases[] = {
      {"", "Invalid bridge message: expected a JSON object with a command name"},
      {"not json", "Invalid bridge message: expected a JSON object with a command name"},
      {"[1]", "Invalid bridge message: expected a JSON object with a command name"},
      {"\"cmd\"", "Invalid bridge message: expected a JSON object with a command name"},
      {R"({"key":"0123abcd"})", "Invalid bridge message: expected a JSON object with a command name"},
      {R"({"cmd":"","key":"0123abcd"})",
       "Invalid bridge message: expected a JSON object with a command name"},
      {R"({"cmd":5,"key":"0123abcd"})", "Invalid bridge message: expected a JSON object with a command name"},
      {R"({"cmd":"x","args":[1],"key":"0123abcd"})",
       "Invalid arguments for command x: expected a JSON object"},
      {R"({"cmd":"x","args":"a","key":"0123abcd"})",
       "Invalid arguments for command x: expected a JSON object"},
      // Without the shim's key the sender is not our main frame.
      {R"({"cmd":"x"})", "Bridge call refused: only the application's own pages may call the core"},
      {R"({"cmd":"x","key":"guess"})",
       "Bridge call refused: only the application's own pages may call the core"},
      {R"({"cmd":"x","key":7})", "Bridge call refused: only the application's own pages may call the core"},
  };
  for (const auto& [text, error] : cases) {
    auto call = parse_bridge_message(text, kKey);
    ASSERT_FALSE(call.has_value()) << text;
    EXPECT_EQ(call.error(), error) << text;
  }
}

TEST(PageShim, CarriesTheKeyAndDefinesOneGlobal) {
  const std::string shim = page_shim_source(kKey);
  // The key is placed as a quoted string literal, and no @KEY@ placeholder is left behind.
  EXPECT_NE(shim.find("const key = \"0123abcd\";"), std::string::npos);
  EXPECT_EQ(shim.find("@KEY@"), std::string::npos);
  // Target and payload JSON are inserted as raw text. The call is guarded so it does nothing
  // before the shim has defined the global.
  EXPECT_EQ(delivery_script("channel", "3", "{\"a\":1}"),
            "window.__KX4800_IPC__&&window.__KX4800_IPC__.__deliver(\"channel\",3,{\"a\":1});");
}

}  // namespace
}  // namespace kx4800::platform::shell
