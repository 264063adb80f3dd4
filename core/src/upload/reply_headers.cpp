/*
 * Helpers for CDN reply headers. One reads a header only when its value is plain printable text.
 * The other recovers a bundle size from the hexadecimal prefix of an ETag.
 */
#include "upload/reply_headers.hpp"

#include <algorithm>
#include <limits>

namespace kx4800::core {

std::optional<std::string_view> header_text(const platform::http::Headers& headers, std::string_view name) {
  auto value = platform::http::find_header(headers, name);
  if (!value) return std::nullopt;
  // A single byte outside 0x20–0x7e, other than a tab, makes the whole value count as absent.
  const bool text = std::ranges::all_of(*value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
  return text ? value : std::nullopt;
}

std::optional<std::uint64_t> etag_content_size(const platform::http::Headers& headers) {
  auto etag = header_text(headers, "ETag");
  if (!etag) return std::nullopt;
  std::string_view text = *etag;
  // Worked example: W/"1a2b-5f3c" loses "W/", then its quotes, then everything from "-", leaving
  // 1a2b, which parses to 6699.
  if (text.starts_with("W/")) text.remove_prefix(2);
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  text = text.substr(0, text.find('-'));
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;

  std::uint64_t size = 0;
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    // Overflow guard: refuses when size*16+digit would pass the uint64 maximum, so an oversized
    // hex value yields no size instead of wrapping.
    if (size > (std::numeric_limits<std::uint64_t>::max() - digit) / 16) return std::nullopt;
    size = size * 16 + digit;
  }
  return size;
}

}  // namespace kx4800::core
