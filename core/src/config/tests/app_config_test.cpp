/*
 * Checks the built configuration: each operation is scoped by its own grant entry, the update
 * settings hold one HTTPS endpoint and a one-line key, the window icon has transparent corners and
 * an opaque ring, the bundle icon files exist beside the program with the expected headers, and
 * the program and the pages share one version. File locations and the expected version come from
 * compile definitions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
  // fetch may reach only plain http URLs and fs writes are limited to dialog-picked paths; remove
  // and the whole shell group appear in no entry, so they are not granted.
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

// The window icon is the logo's symbol in the page icon's colour: a ring on a
// transparent square.
TEST(AppConfig, WindowIconIsTheLogoSymbol) {
  const WindowIcon icon = build_app_config().window.icon;
  ASSERT_EQ(icon.size, 32);
  ASSERT_EQ(icon.rgba.size(), 32u * 32u * 4u);
  // Rows are 32 pixels of 4 bytes, so pixel (x, y) starts at byte (y * 32 + x) * 4; for (16, 1)
  // that is byte 192.
  const auto pixel = [&](int x, int y) {
    return icon.rgba.subspan(static_cast<std::size_t>(y * 32 + x) * 4, 4);
  };
  // Byte 3 of a pixel is its alpha; all four corners must be fully transparent.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}})
    EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
  const auto ring = pixel(16, 1);
  EXPECT_EQ(ring[3], 255);
  EXPECT_EQ((std::vector<std::uint8_t>{ring[0], ring[1], ring[2]}),
            (std::vector<std::uint8_t>{0x2B, 0x3B, 0x4B}));
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing file gives an empty vector, which the size check in the test reports.
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads four bytes most significant first; at() throws if fewer than four remain.
std::uint32_t big_endian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t{bytes.at(at)} << 24 | std::uint32_t{bytes.at(at + 1)} << 16 |
         std::uint32_t{bytes.at(at + 2)} << 8 | bytes.at(at + 3);
}

// Every bundle icon the record names is produced by the build, beside the program.
TEST(AppConfig, BundleIconsComeOutOfTheBuild) {
  enum class Kind { png, icns, ico };
  struct Icon {
    std::string path;
    Kind kind;
    std::uint32_t size;  // of a PNG
  };
  const std::vector<Icon> expected = {{"icons/32x32.png", Kind::png, 32},
                                      {"icons/128x128.png", Kind::png, 128},
                                      {"icons/128x128@2x.png", Kind::png, 256},
                                      {"icons/icon.icns", Kind::icns, 0},
                                      {"icons/icon.ico", Kind::ico, 0}};
  const AppConfig config = build_app_config();
  ASSERT_EQ(config.bundle_icons.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Icon& icon = expected[i];
    SCOPED_TRACE(icon.path);
    // The record's order is checked as well as its content.
    EXPECT_EQ(config.bundle_icons[i], icon.path);
    const auto bytes = read_bytes(std::filesystem::path(KX4800_APP_DIR) / icon.path);
    // Twenty-four bytes cover every offset read below, the last being the PNG height at 20 to 23.
    ASSERT_GE(bytes.size(), 24u) << "missing or truncated";
    switch (icon.kind) {
      case Kind::png:
        // A PNG signature carries "PNG" in bytes 1 to 3, and its header chunk stores the width at
        // offset 16 and the height at 20, both big-endian.
        EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
        EXPECT_EQ(big_endian(bytes, 16), icon.size);
        EXPECT_EQ(big_endian(bytes, 20), icon.size);
        break;
      case Kind::icns:
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "icns");
        // An icns file states its total length in bytes 4 to 7, so a truncated or padded file
        // fails.
        EXPECT_EQ(big_endian(bytes, 4), bytes.size());
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "icp5");
        break;
      case Kind::ico:
        EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 6)),
                  (std::vector<std::uint8_t>{0, 0, 1, 0, 3, 0}));
        break;
    }
  }
}

// The pages' footer takes its version from ui/package.json; the record, the
// shell and the updater from the build's project version.
TEST(AppConfig, OneVersionForTheProgramAndThePages) {
  EXPECT_EQ(build_app_config().identity.version, KX4800_PROJECT_VERSION);
  EXPECT_EQ(app_version(), KX4800_PROJECT_VERSION);
  std::ifstream package(KX4800_PAGES_PACKAGE);
  ASSERT_TRUE(package) << KX4800_PAGES_PACKAGE;
  // value gives an empty text when the key is absent, so a missing version fails the comparison
  // instead of throwing.
  EXPECT_EQ(nlohmann::json::parse(package).value("version", ""), KX4800_PROJECT_VERSION)
      << "ui/package.json and the project version differ";
}

}  // namespace
}  // namespace kx4800::core
