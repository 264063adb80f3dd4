#pragma once
// The built-in configuration: one constant record, built once by
// build_app_config() before the event loop and read by the shell afterwards.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/page_table.hpp"

namespace kx4800::core {

// Needed before the record exists (the log folder is set up first).
inline constexpr std::string_view kProductName = "kx4800-interface";
inline constexpr std::string_view kAppIdentifier = "com.morvanta.kx4800-interface";

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-DNS; names the data and log folders
  std::string description;
};

struct Rgba {
  std::uint8_t red, green, blue, alpha;
};

// A square image as rows of straight-alpha RGBA pixels.
struct WindowIcon {
  int size;
  std::span<const std::uint8_t> rgba;  // size * size * 4 bytes
};

// Drawn from the logo at build time (window_icon.cpp).
WindowIcon embedded_window_icon();

struct WindowConfig {
  std::string label;
  std::string start_page;
  std::string title;
  int width;  // inner size, logical pixels
  int height;
  bool visible_at_creation;  // false: window-state persistence shows it
  Rgba background;
  WindowIcon icon;  // the 32x32 bundle icon
  bool resizable = true;
  bool decorated = true;
  bool focused = true;
  bool fullscreen = false;
  bool maximized = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string public_key;  // base64, one line
};

// One group of host-service operations the pages may use, with its scope.
struct AccessGrant {
  std::string group;
  std::vector<std::string> operations;
  std::vector<std::string> url_patterns;  // empty: no URL scope
  // File-system operations work only on paths picked in a dialog this run.
  bool paths_from_dialogs_only = false;
};

struct AppConfig {
  Identity identity;
  WindowConfig window;
  std::vector<std::string> bundle_icons;  // relative to the program's folder
  UpdaterSettings updater;
  std::string window_grants_label;  // the window the grants apply to
  std::vector<AccessGrant> grants;
  PageTable pages;

  // The grant that covers one operation of a group, or nullptr: not granted.
  [[nodiscard]] const AccessGrant* grant_for(std::string_view group, std::string_view operation) const;
};

AppConfig build_app_config();

// The program's version: the project version of the build, read by the
// record, the shell and the updater alike.
std::string_view app_version();

// The self-update settings (one place; see update_settings.cpp).
UpdaterSettings updater_settings();

}  // namespace kx4800::core
