/*
 * Loads and saves window geometry and flags in one JSON file that holds an object per window
 * label. read_json turns a missing, empty or non-object file into an error text. load_window_state
 * then picks the label's entry and checks each field on its own, so a bad field falls back to the
 * WindowState default instead of failing the whole load. Saving reads the same file first, changes
 * only the fields the flags select, and writes through a temporary file that is renamed over the
 * original.
 */
#include "window_state.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "common/json.hpp"

namespace kx4800::platform::shell {

namespace {

using core::has_flag;
using core::Json;
using core::WindowStateFlags;

// Window sizes and positions beyond this are corrupt, not screens.
constexpr int kLimit = 100'000;

// Gives nullopt for a missing key, a non-integer (such as 1.5 or "3"), or a value outside
// [minimum, kLimit]. For example, width 0 with minimum 1 is refused, while x = -5 with minimum
// -kLimit is kept. The value is read as 64-bit before the range check, so a huge number cannot
// wrap into range.
std::optional<int> read_int(const Json& entry, const char* key, int minimum) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<std::int64_t>();
  if (value < minimum || value > kLimit) return std::nullopt;
  return static_cast<int>(value);
}

// Leaves `target` at its default unless the key holds a real JSON boolean.
void read_bool(const Json& entry, const char* key, bool& target) {
  if (const auto it = entry.find(key); it != entry.end() && it->is_boolean()) target = it->get<bool>();
}

std::expected<Json, std::string> read_json(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("no saved window state at " + file.string());
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.empty()) return std::unexpected("the saved window state " + file.string() + " is empty");
  // Parses without exceptions, so a syntax error gives a discarded value instead of throwing.
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    return std::unexpected("the saved window state " + file.string() + " is not a JSON object");
  }
  return json;
}

}  // namespace

std::expected<WindowState, std::string> load_window_state(const std::filesystem::path& file,
                                                          std::string_view label) {
  auto json = read_json(file);
  if (!json) return std::unexpected(json.error());
  const auto entry = json->find(label);
  if (entry == json->end() || !entry->is_object()) {
    return std::unexpected("the saved window state " + file.string() + " has no entry for window " +
                           std::string(label));
  }
  WindowState state;
  state.width = read_int(*entry, "width", 1);
  state.height = read_int(*entry, "height", 1);
  // Width and height are kept only as a pair: if either one is unusable, both are dropped.
  if (!state.width || !state.height) state.width = state.height = std::nullopt;
  state.x = read_int(*entry, "x", -kLimit);
  state.y = read_int(*entry, "y", -kLimit);
  // Position follows the same rule, so a lone x or y never reaches the window.
  if (!state.x || !state.y) state.x = state.y = std::nullopt;
  read_bool(*entry, "maximized", state.maximized);
  read_bool(*entry, "visible", state.visible);
  read_bool(*entry, "decorated", state.decorated);
  read_bool(*entry, "fullscreen", state.fullscreen);
  return state;
}

std::expected<void, std::string> save_window_state(const std::filesystem::path& file, std::string_view label,
                                                   const WindowState& state, WindowStateFlags flags) {
  // Keep the other windows' entries, and the parts of ours the flags leave out.
  Json json = read_json(file).value_or(Json::object());
  Json& entry = json[std::string(label)];
  // A non-object value under the label is replaced, because the key indexing below needs an
  // object.
  if (!entry.is_object()) entry = Json::object();
  // Paired fields are written only when both halves are known, which matches how loading drops a
  // lone half.
  if (has_flag(flags, WindowStateFlags::size) && state.width && state.height) {
    entry["width"] = *state.width;
    entry["height"] = *state.height;
  }
  if (has_flag(flags, WindowStateFlags::position) && state.x && state.y) {
    entry["x"] = *state.x;
    entry["y"] = *state.y;
  }
  if (has_flag(flags, WindowStateFlags::maximized)) entry["maximized"] = state.maximized;
  if (has_flag(flags, WindowStateFlags::visible)) entry["visible"] = state.visible;
  if (has_flag(flags, WindowStateFlags::decorations)) entry["decorated"] = state.decorated;
  if (has_flag(flags, WindowStateFlags::fullscreen)) entry["fullscreen"] = state.fullscreen;

  std::error_code error;
  // Creates the configuration folder if this is the first save.
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return std::unexpected("cannot create " + file.parent_path().string() + ": " + error.message());
  // Writing to a sibling .tmp file and then renaming it keeps the old file whole if the write
  // fails partway.
  const std::filesystem::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << json.dump(2) << '\n';
    out.close();
    // Closing before the check makes a failed final flush count as a write failure.
    if (!out) return std::unexpected("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, file, error);
  if (error) return std::unexpected("cannot replace " + file.string() + ": " + error.message());
  return {};
}

}  // namespace kx4800::platform::shell
