/*
 * Parses attribute strings of the template format into lengths, colours, strokes, flags,
 * alignments and column widths, each returning either the value or a message quoting the input.
 * Lengths come out in points and may be a sum of terms joined by '+'; parse_stroke and
 * parse_column_width build on parse_length and parse_color. Only spaces and tabs count as blanks,
 * and only where trim is applied: parse_bool and parse_align compare the text exactly.
 */
#include "values.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace kx4800::platform::typeset::detail {
namespace {

// Strips spaces and tabs from both ends only; newlines and other white space stay in the text.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A number followed by a unit; returns the number and leaves the unit.
std::expected<double, std::string> leading_number(std::string_view& text, std::string_view whole) {
  double value = 0;
  // from_chars takes no leading blanks or '+', accepts a leading '-', and stops at the first
  // character that cannot continue the number, so the unit is left in text; overflow sets an error
  // code, and written-out infinities or NaN fail the isfinite check.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || !std::isfinite(value))
    return std::unexpected(fmt::format("\"{}\" is not a number with a unit", whole));
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

}  // namespace

std::expected<double, std::string> parse_length(std::string_view text) {
  const std::string_view whole = text;
  double total = 0;
  while (true) {
    std::string_view term = trim(text.substr(0, text.find('+')));
    text = text.find('+') == std::string_view::npos ? std::string_view{} : text.substr(text.find('+') + 1);
    auto value = leading_number(term, whole);
    // The number error is replaced by one naming a length, so every failure quotes the whole
    // input.
    if (!value) return std::unexpected(fmt::format("\"{}\" is not a length", whole));
    double scale = 0;
    if (term == "pt")
      scale = 1;
    else if (term == "mm")
      scale = 72.0 / 25.4;
    else if (term == "cm")
      scale = 72.0 / 2.54;
    else if (term == "in")
      scale = 72.0;
    else
      return std::unexpected(fmt::format("\"{}\" is not a length (units: pt, mm, cm, in)", whole));
    total += *value * scale;
    if (text.empty()) return total;
  }
}

std::expected<Color, std::string> parse_color(std::string_view text) {
  text = trim(text);
  unsigned value = 0;
  if (text.size() == 7 && text[0] == '#') {
    const auto [end, ec] = std::from_chars(text.data() + 1, text.data() + 7, value, 16);
    if (ec == std::errc{} && end == text.data() + 7)
      return Color{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
  }
  return std::unexpected(fmt::format("\"{}\" is not a colour (#RRGGBB)", text));
}

std::expected<Stroke, std::string> parse_stroke(std::string_view text) {
  text = trim(text);
  const auto blank = text.find(' ');
  if (blank != std::string_view::npos) {
    auto width = parse_length(text.substr(0, blank));
    auto color = parse_color(text.substr(blank + 1));
    if (width && color) return Stroke{*width, *color};
  }
  return std::unexpected(fmt::format("\"{}\" is not a stroke (width and #RRGGBB)", text));
}

// Case-sensitive exact match with no trimming, as in parse_align below.
std::expected<bool, std::string> parse_bool(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::unexpected(fmt::format("\"{}\" is neither true nor false", text));
}

std::expected<Align, std::string> parse_align(std::string_view text) {
  if (text == "left") return Align::left;
  if (text == "center") return Align::center;
  if (text == "right") return Align::right;
  return std::unexpected(fmt::format("\"{}\" is not an alignment (left, center, right)", text));
}

// A trailing "fr" or "%" picks a relative width whose number must fill the rest and be positive:
// "2fr" gives fraction 2, "70%" percent 70, while "0%", "1.5 %" or "nanfr" fail. Anything else
// must be a non-negative length in points.
std::expected<ColumnWidth, std::string> parse_column_width(std::string_view text) {
  text = trim(text);
  auto fail = [&] {
    return std::unexpected(fmt::format("\"{}\" is not a width (fr, %, or a length)", text));
  };
  if (text.ends_with("fr") || text.ends_with("%")) {
    const bool fraction = text.ends_with("fr");
    std::string_view number = text.substr(0, text.size() - (fraction ? 2 : 1));
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc{} || end != number.data() + number.size() || !(value > 0)) return fail();
    return ColumnWidth{fraction ? ColumnWidth::Kind::fraction : ColumnWidth::Kind::percent, value};
  }
  auto length = parse_length(text);
  if (!length || *length < 0) return fail();
  return ColumnWidth{ColumnWidth::Kind::fixed, *length};
}

}  // namespace kx4800::platform::typeset::detail
