#pragma once
// Text forms shared by the instrument drivers' error messages and line framing.
#include <chrono>
#include <string>
#include <string_view>

#include "kx4800/platform/text/utf8.hpp"

namespace kx4800::drivers {

// A duration as a number directly followed by its unit: 2s, 1.5s, 200ms, 50µs, 7ns.
std::string format_duration(std::chrono::nanoseconds duration);

// The shortest decimal text that reads back as the same double, never in
// exponent form: 20, 0.2, 0.0000001, 65536, -0, inf, NaN.
std::string shortest_decimal(double value);

// Port data is decoded as the rest of the program decodes outside text.
using platform::text::trim_whitespace;
using platform::text::utf8_lossy;

std::string ascii_upper(std::string_view text);

}  // namespace kx4800::drivers
