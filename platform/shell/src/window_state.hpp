#pragma once
// The saved state of the window, one entry per window label in a JSON file.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/desktop_shell.hpp"

namespace kx4800::platform::shell {

// Inside the application's configuration folder.
inline constexpr std::string_view kWindowStateFileName = "window-state.json";

struct WindowState {
  std::optional<int> width, height;  // inner size
  std::optional<int> x, y;           // position of the frame
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const WindowState&) const = default;
};

// Reads the entry of `label`. Fails with a text for the log when the file is
// missing, empty, not JSON or holds no usable entry for the window.
std::expected<WindowState, std::string> load_window_state(const std::filesystem::path& file,
                                                          std::string_view label);

// Writes `state` (only the parts named by `flags`) as the entry of `label`,
// keeping the other windows' entries; replaces the file atomically.
std::expected<void, std::string> save_window_state(const std::filesystem::path& file, std::string_view label,
                                                   const WindowState& state, core::WindowStateFlags flags);

}  // namespace kx4800::platform::shell
