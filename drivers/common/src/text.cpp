/*
 * Formats durations and doubles as compact text for driver messages, and upper-cases ASCII.
 * format_duration and shortest_decimal both avoid exponents, so their values read naturally inside
 * error texts.
 */
#include "kx4800/drivers/text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

namespace kx4800::drivers {

std::string format_duration(std::chrono::nanoseconds duration) {
  // A negative duration is shown as zero.
  const std::uint64_t nanos = static_cast<std::uint64_t>(duration.count() < 0 ? 0 : duration.count());
  struct Unit {
    std::uint64_t size;
    unsigned digits;
    std::string_view name;
  };
  static constexpr std::array<Unit, 4> kUnits{{
      {1'000'000'000, 9, "s"},
      {1'000'000, 6, "ms"},
      {1'000, 3, "\u00b5s"},
      {1, 0, "ns"},
  }};
  // The loop picks the largest unit that fits. A zero duration fits none and stays in nanoseconds.
  const Unit* unit = &kUnits.back();
  for (const Unit& candidate : kUnits) {
    if (nanos >= candidate.size) {
      unit = &candidate;
      break;
    }
  }
  std::string out = std::to_string(nanos / unit->size);
  if (unit->digits > 0) {
    std::string fraction = std::to_string(nanos % unit->size);
    // The remainder is left-padded to the unit's digit count before trailing zeros are cut. For
    // example, 1'005'000'000 ns leaves 5000000, which pads to 005000000 and trims to 005, giving
    // 1.005s.
    fraction.insert(0, unit->digits - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += "." + fraction;
  }
  out += unit->name;
  return out;
}

std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 64> buffer{};
  // Scientific format with no precision gives the shortest digits that read back as the same
  // value; the code below reassembles those digits and the exponent without exponent form.
  auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  (void)ec;
  std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  std::string out;
  if (scientific.front() == '-') {
    out.push_back('-');
    scientific.remove_prefix(1);
  }
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  std::string_view exponent_text = scientific.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // The point goes after `point` digits of the mantissa.
  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  // For 1e-7 the scientific text is 1e-07: digits 1, exponent -7 and point -6 give 0. followed by
  // six zeros and 1. For 70000.5, digits 700005 with point 5 put the point after 70000; for 20,
  // digits 2 with point 2 pad one zero.
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= count) {
    out += digits + std::string(static_cast<std::size_t>(point - count), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  // Only a to z change, so UTF-8 bytes above 0x7F pass through unchanged.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace kx4800::drivers
