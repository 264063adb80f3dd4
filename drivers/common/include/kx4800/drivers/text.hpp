#pragma once
// Text forms shared by the instrument drivers' error messages and line framing.
#include <chrono>
#include <string>
#include <string_view>

namespace kx4800::drivers {

// The text between double quotes, with `"` and `\` escaped by a backslash,
// CR, LF and tab as \r, \n, \t and other control characters as \u{hex}.
std::string quote_escaped(std::string_view text);

// A duration as a number directly followed by its unit: 2s, 1.5s, 200ms, 50µs, 7ns.
std::string format_duration(std::chrono::nanoseconds duration);

// The shortest decimal text that reads back as the same double, never in
// exponent form: 20, 0.2, 0.0000001, 65536, -0, inf, NaN.
std::string shortest_decimal(double value);

// Bytes as UTF-8 text; every maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text without Unicode white space at either end.
std::string_view trim_whitespace(std::string_view text);

std::string ascii_upper(std::string_view text);

}  // namespace kx4800::drivers
