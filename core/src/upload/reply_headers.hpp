#pragma once
// Reading the CDN reply's headers as text.
#include <cstdint>
#include <optional>
#include <string_view>

#include "kx4800/platform/http/message.hpp"

namespace kx4800::core {

// The first value of a header, unless it holds anything but printable ASCII,
// blanks and tabs (such a value counts as absent).
[[nodiscard]] std::optional<std::string_view> header_text(const platform::http::Headers& headers,
                                                          std::string_view name);

// The bundle size an ETag such as W/"1a2b-5f3c" carries: the hexadecimal
// number before its first "-".
[[nodiscard]] std::optional<std::uint64_t> etag_content_size(const platform::http::Headers& headers);

}  // namespace kx4800::core
