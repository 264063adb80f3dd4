#pragma once
// The access grants of the pages' host services, checked here in the program
// whatever the page side does. A refusal is an error text for the page (and
// for the warn log).
#include <expected>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace kx4800::platform::shell {

using GrantCheck = std::expected<void, std::string>;

// Opening a URL with the system's handler: "mailto:*", "tel:*", "http://*",
// "https://*" and "vscode://*".
GrantCheck check_url_for_opening(std::string_view url);

// HTTP through the program: "http://*" only.
GrantCheck check_url_for_http(std::string_view url);

// The paths the user picked in an open or save dialog during this run; the
// file-system operations succeed on these paths only. Thread-safe.
class PickedPaths {
 public:
  void add(const std::filesystem::path& path);
  // The path the operation must then use: the picked path, "." and repeated
  // "/" taken out ("/a/./b" names "/a/b"). Refuses relative paths, any path
  // with a ".." component (the kernel takes ".." after following links, so
  // "/a/link/../b" may name a file outside "/a") and any path not picked.
  std::expected<std::filesystem::path, std::string> check(std::string_view operation,
                                                          const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> paths_;
};

}  // namespace kx4800::platform::shell
