/*
 * Builds per-application folder paths from XDG environment variables. A variable is used only when
 * set to an absolute path; otherwise the fallback goes under HOME, or under /tmp when HOME is
 * unset. Logs go under the data folder.
 */
#include "kx4800/platform/files/app_folders.hpp"

#include <cstdlib>

namespace kx4800::platform::files {

namespace {

// $<variable> when it is an absolute path, else $HOME/<fallback>.
std::filesystem::path xdg_dir(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / fallback;
}

}  // namespace

std::filesystem::path app_data_dir(std::string_view identifier) {
  return xdg_dir("XDG_DATA_HOME", ".local/share") / identifier;
}

std::filesystem::path app_log_dir(std::string_view identifier) { return app_data_dir(identifier) / "logs"; }

std::filesystem::path app_config_dir(std::string_view identifier) {
  return xdg_dir("XDG_CONFIG_HOME", ".config") / identifier;
}

}  // namespace kx4800::platform::files
