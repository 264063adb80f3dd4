/*
 * Maps measurement functions and integration times to and from the meter's text, and reads and
 * writes numbers. The parsers trim, unquote and compare in upper case, and on failure they hand
 * back the input unchanged. read_number converts text only after the whole of it matches the
 * grammar.
 */
#include "bk2831e/types.hpp"

#include <charconv>
#include <cstdlib>

#include "kx4800/drivers/text.hpp"

namespace bk2831e {
namespace {

// to_text and parse_measurement_function both search this one table, so the text forms agree in
// both directions.
constexpr std::array<std::pair<MeasurementFunction, std::string_view>, 9> kFunctionTexts{{
    {MeasurementFunction::VoltageDc, "VOLT:DC"},
    {MeasurementFunction::VoltageAc, "VOLT:AC"},
    {MeasurementFunction::CurrentDc, "CURR:DC"},
    {MeasurementFunction::CurrentAc, "CURR:AC"},
    {MeasurementFunction::Resistance, "RES"},
    {MeasurementFunction::Frequency, "FREQ"},
    {MeasurementFunction::Period, "PER"},
    {MeasurementFunction::Diode, "DIOD"},
    {MeasurementFunction::Continuity, "CONT"},
}};

// Trimmed of white space, then of every double quote at either end.
std::string_view unquoted(std::string_view text) {
  // E.g. a quoted "volt:dc" padded with blanks gives volt:dc; quotes inside the text are kept.
  text = kx4800::drivers::trim_whitespace(text);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool matches_number_grammar(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // A signed inf, infinity or nan in any case is accepted without further checks.
  const std::string word = kx4800::drivers::ascii_upper(text.substr(i));
  if (word == "INF" || word == "INFINITY" || word == "NAN") return true;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // Digits on either side of the point count, so ".5" and "5." pass but "." alone does not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    // An e must be followed by at least one digit, e.g. "1e" and "1e+" fail.
    if (exponent_digits == 0) return false;
  }
  // Trailing text fails the match, e.g. "1.0 V".
  return i == text.size();
}

}  // namespace

std::string_view to_text(MeasurementFunction function) {
  for (const auto& [value, text] : kFunctionTexts)
    if (value == function) return text;
  // Empty for a value not in the table.
  return {};
}

std::expected<MeasurementFunction, std::string> parse_measurement_function(std::string_view text) {
  const std::string wanted = kx4800::drivers::ascii_upper(unquoted(text));
  for (const auto& [value, form] : kFunctionTexts)
    if (form == wanted) return value;
  return std::unexpected(std::string(text));
}

std::string to_text(const NplcValue& value) {
  switch (value.kind) {
    case NplcValue::Kind::Default:
      return "DEFault";
    case NplcValue::Kind::Minimum:
      return "MINimum";
    case NplcValue::Kind::Maximum:
      return "MAXimum";
    case NplcValue::Kind::Number:
      break;
  }
  return write_number(value.number);
}

std::expected<NplcValue, std::string> parse_nplc_value(std::string_view text) {
  const std::string_view bare = unquoted(text);
  const std::string keyword = kx4800::drivers::ascii_upper(bare);
  if (keyword == "DEF" || keyword == "DEFAULT") return NplcValue{NplcValue::Kind::Default};
  if (keyword == "MIN" || keyword == "MINIMUM") return NplcValue{NplcValue::Kind::Minimum};
  if (keyword == "MAX" || keyword == "MAXIMUM") return NplcValue{NplcValue::Kind::Maximum};
  // The number is read from the unquoted text, so a quoted "0.5" gives Number 0.5.
  if (auto number = read_number(bare)) return NplcValue{NplcValue::Kind::Number, *number};
  return std::unexpected(std::string(text));
}

std::optional<double> read_number(std::string_view text) {
  if (!matches_number_grammar(text)) return std::nullopt;
  // The grammar guarantees the text is not empty here; a leading plus is dropped because
  // from_chars does not accept one.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Out-of-range text that matched the grammar, e.g. "1e999", is converted with strtod instead of
  // being rejected.
  if (error == std::errc::result_out_of_range) return std::strtod(std::string(text).c_str(), nullptr);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string write_number(double value) { return kx4800::drivers::shortest_decimal(value); }

}  // namespace bk2831e
