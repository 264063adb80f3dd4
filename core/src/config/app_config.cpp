/*
 * Builds the fixed configuration record and answers which access grant, if any, covers one
 * operation of a group.
 */
#include "config/app_config.hpp"

namespace kx4800::core {

// Linear scan that returns the first entry whose group matches and whose operation list contains
// the name. A group may span several entries, as opener does, so each operation gets the URL scope
// of its own entry; an unknown group or operation gives nullptr.
const AccessGrant* AppConfig::grant_for(std::string_view group, std::string_view operation) const {
  for (const auto& entry : grants) {
    if (entry.group != group) continue;
    for (const auto& granted : entry.operations) {
      if (granted == operation) return &entry;
    }
  }
  return nullptr;
}

namespace {

// Each entry is group, operations, URL patterns, then the dialog-only flag; fs is the only entry
// that sets that flag.
std::vector<AccessGrant> window_grants() {
  return {
      {"dialogs", {"message", "open", "save"}, {}, false},
      {"fs",
       {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "write_text_file"},
       {},
       true},
      // URL opening alone also accepts the editor's scheme.
      {"opener", {"open_url"}, {"mailto:*", "tel:*", "http://*", "https://*", "vscode://*"}, false},
      {"opener", {"reveal_item_in_dir"}, {"mailto:*", "tel:*", "http://*", "https://*"}, false},
      {"http", {"fetch", "fetch_read_body", "fetch_cancel"}, {"http://*"}, false},
      {"log", {"log"}, {}, false},
      {"process", {"exit", "restart"}, {}, false},
      {"updater", {"check", "download", "install", "download_and_install"}, {}, false},
      {"window-state", {"filename", "restore_state", "save_window_state"}, {}, false},
      {"core",
       {"app", "window", "webview", "path", "event", "image", "menu", "tray", "resources", "toggle_maximize"},
       {},
       false},
  };
}

}  // namespace

// Designated initializers must follow the declaration order of AppConfig, Identity and
// WindowConfig. The window is created hidden, and pages wraps the build-generated rows, which
// PageTable requires sorted by path.
AppConfig build_app_config() {
  return AppConfig{
      .identity = {.product_name = std::string(kProductName),
                   .version = std::string(app_version()),
                   .identifier = std::string(kAppIdentifier),
                   .description = "KX4800 Interface Application"},
      .window = {.label = "main",
                 .start_page = "index.html",
                 .title = "KX4800 Interface",
                 .width = 1024,
                 .height = 768,
                 .visible_at_creation = false,
                 .background = {9, 9, 11, 255},
                 .icon = embedded_window_icon()},
      .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"},
      .updater = updater_settings(),
      .window_grants_label = "main",
      .grants = window_grants(),
      .pages = PageTable(embedded_page_files()),
  };
}

}  // namespace kx4800::core
