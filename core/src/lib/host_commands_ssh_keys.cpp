#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "kx4800/platform/text/utf8.hpp"
#include "lib/host_commands.hpp"

namespace kx4800::core {
namespace {

namespace fs = std::filesystem;

// The prefix and suffix are ASCII, so testing the raw bytes gives the same
// answer as testing the name with invalid bytes replaced.
bool is_public_key_name(std::string_view name) { return name.starts_with("id_") && name.ends_with(".pub"); }

// Only regular files (after following links) are read: a FIFO or device named
// like a key would otherwise block the main thread.
std::optional<std::string> read_text_file(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad() || !platform::text::is_valid_utf8(content)) return std::nullopt;
  return content;
}

}  // namespace

std::vector<std::string> read_ssh_pubkeys_in(const fs::path& home) {
  std::vector<std::string> keys;
  std::error_code error;
  fs::directory_iterator entries(home / ".ssh", error);
  if (error) return keys;
  // A listing error part-way ends the listing (the iterator cannot go on).
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path& path = entries->path();
    if (!is_public_key_name(path.filename().native())) continue;
    auto content = read_text_file(path);
    if (!content) continue;
    std::string_view key = platform::text::trim_whitespace(*content);
    if (!key.empty()) keys.emplace_back(key);
  }
  return keys;
}

std::expected<std::vector<std::string>, std::string> read_local_ssh_pubkeys(const AppHandle& app) {
  auto home = app.home_dir();
  if (!home) return std::unexpected(home.error());
  return read_ssh_pubkeys_in(*home);
}

}  // namespace kx4800::core
