/*
 * Maps a page file's name to a MIME type by its extension.
 */
#include <array>
#include <utility>

#include "config/page_table.hpp"

namespace kx4800::core {

// Only the last path segment is tested, and it must be longer than the extension, so
// "/dir.html/file" and "/.html" both end as application/octet-stream; matching is case-sensitive.
std::string_view content_type_for(std::string_view path) {
  // The declared size must equal the number of rows listed.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".webmanifest", "application/manifest+json"},
  }};
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const auto& [extension, type] : kTypes) {
    if (name.size() > extension.size() && name.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace kx4800::core
