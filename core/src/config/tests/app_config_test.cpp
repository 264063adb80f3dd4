#include <gtest/gtest.h>

#include "config/app_config.hpp"

namespace kx4800::core {
namespace {

TEST(AppConfig, GrantsCoverOnlyTheirOperations) {
  const AppConfig config = build_app_config();
  const auto* open_url = config.grant_for("opener", "open_url");
  const auto* reveal = config.grant_for("opener", "reveal_item_in_dir");
  ASSERT_NE(open_url, nullptr);
  ASSERT_NE(reveal, nullptr);
  const auto has = [](const AccessGrant* grant, std::string_view pattern) {
    return std::find(grant->url_patterns.begin(), grant->url_patterns.end(), pattern) !=
           grant->url_patterns.end();
  };
  EXPECT_TRUE(has(open_url, "vscode://*"));
  EXPECT_FALSE(has(reveal, "vscode://*"));
  EXPECT_EQ(config.grant_for("http", "fetch")->url_patterns, std::vector<std::string>{"http://*"});
  EXPECT_TRUE(config.grant_for("fs", "write_text_file")->paths_from_dialogs_only);
  EXPECT_EQ(config.grant_for("fs", "remove"), nullptr);
  EXPECT_EQ(config.grant_for("shell", "execute"), nullptr);
}

TEST(AppConfig, UpdateSettingsAreOneEndpointAndAOneLineKey) {
  const AppConfig config = build_app_config();
  ASSERT_EQ(config.updater.endpoints.size(), 1u);
  EXPECT_TRUE(config.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(config.updater.endpoints[0].ends_with("/dist/kx4816q/latest.json"));
  EXPECT_EQ(config.updater.public_key.size(), 152u);
  EXPECT_EQ(config.updater.public_key.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace kx4800::core
