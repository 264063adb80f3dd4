#pragma once
// Attribute values of the template format: lengths, colours, strokes, ...
#include <expected>
#include <string>
#include <string_view>

#include "model.hpp"

namespace kx4800::platform::typeset::detail {

// "12pt", "2.5cm", "1in", "4mm", or a sum such as "2.5cm+4pt"; in points.
std::expected<double, std::string> parse_length(std::string_view text);
// "#RRGGBB"
std::expected<Color, std::string> parse_color(std::string_view text);
// "0.5pt #DDDDDD"
std::expected<Stroke, std::string> parse_stroke(std::string_view text);
// "true" / "false"
std::expected<bool, std::string> parse_bool(std::string_view text);
// "left" / "center" / "right"
std::expected<Align, std::string> parse_align(std::string_view text);
// "2fr", "122pt", "70%"
std::expected<ColumnWidth, std::string> parse_column_width(std::string_view text);

}  // namespace kx4800::platform::typeset::detail
