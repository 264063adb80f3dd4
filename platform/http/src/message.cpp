/*
 * Finds a header by name, folding only ASCII letters, and returns the value of the first match in
 * list order.
 */
#include "kx4800/platform/http/message.hpp"

#include <algorithm>

namespace kx4800::platform::http {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& header : headers) {
    // ranges::equal also compares lengths, so a prefix of the name never matches.
    if (std::ranges::equal(header.name, name, [](char a, char b) { return lower(a) == lower(b); }))
      return header.value;
  }
  return std::nullopt;
}

}  // namespace kx4800::platform::http
