#pragma once
// The application's own folders, named by its identifier (XDG layout):
// logs under the data folder, the saved window state under the config folder.
#include <filesystem>
#include <string_view>

namespace kx4800::platform::files {

std::filesystem::path app_data_dir(std::string_view identifier);
std::filesystem::path app_log_dir(std::string_view identifier);
std::filesystem::path app_config_dir(std::string_view identifier);

}  // namespace kx4800::platform::files
