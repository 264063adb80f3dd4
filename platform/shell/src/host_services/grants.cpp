/*
 * Enforces the host services' grants. The URL checks compare the URL against fixed prefix lists.
 * PickedPaths keeps a mutex-guarded set of normalised absolute paths: the dialogs add to it and
 * the file-system calls look paths up in it. Refusal texts quote the request through shown.
 */
#include "host_services/grants.hpp"

#include <array>
#include <span>

namespace kx4800::platform::shell {
namespace {

// Each pattern is a literal prefix followed by "*"; matching is byte for
// byte, as the patterns are written.
bool matches_any(std::string_view url, std::span<const std::string_view> prefixes) {
  for (std::string_view prefix : prefixes)
    if (url.starts_with(prefix)) return true;
  return false;
}

bool climbs(const std::filesystem::path& path) {
  // Compares whole components, so a name such as "a..b" does not count.
  for (const auto& part : path)
    if (part == "..") return true;
  return false;
}

std::string shown(std::string_view text) {
  constexpr std::size_t kLimit = 200;
  // A 250-character text is shown as its first 200 characters followed by "...".
  return text.size() > kLimit ? std::string(text.substr(0, kLimit)) + "..." : std::string(text);
}

}  // namespace

GrantCheck check_url_for_opening(std::string_view url) {
  static constexpr std::array<std::string_view, 5> kOpenable{"mailto:", "tel:", "http://", "https://",
                                                             "vscode://"};
  if (matches_any(url, kOpenable)) return {};
  return std::unexpected(
      "Opening the URL " + shown(url) +
      " is not allowed: only mailto:, tel:, http://, https:// and vscode:// URLs may be opened");
}

GrantCheck check_url_for_http(std::string_view url) {
  static constexpr std::array<std::string_view, 1> kHttp{"http://"};
  if (matches_any(url, kHttp)) return {};
  return std::unexpected("HTTP request to " + shown(url) +
                         " is not allowed: only http:// URLs may be requested");
}

void PickedPaths::add(const std::filesystem::path& path) {
  // Relative paths and paths with ".." are dropped without notice, so they can never be granted.
  if (!path.is_absolute() || climbs(path)) return;
  std::lock_guard lock(mutex_);
  // Stored normalised, so "/a/./b" and "/a//b" match the same entry; repeated picks collapse into
  // one entry in the set.
  paths_.insert(path.lexically_normal());
}

std::expected<std::filesystem::path, std::string> PickedPaths::check(
    std::string_view operation, const std::filesystem::path& path) const {
  if (climbs(path))
    return std::unexpected(std::string(operation) + " on " + shown(path.string()) +
                           " is not allowed: the path holds a \"..\" component");
  if (path.is_absolute()) {
    std::lock_guard lock(mutex_);
    // The stored entry is returned, and the caller uses it in place of its argument.
    if (auto picked = paths_.find(path.lexically_normal()); picked != paths_.end()) return *picked;
  }
  return std::unexpected(std::string(operation) + " on " + shown(path.string()) +
                         " is not allowed: the path was not picked in a file dialog during this run");
}

}  // namespace kx4800::platform::shell
