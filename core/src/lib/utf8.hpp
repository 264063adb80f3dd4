#pragma once
// Minimal UTF-8 handling for texts read from files and the environment.
#include <optional>
#include <string>
#include <string_view>

namespace kx4800::core {

// Well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` (valid UTF-8) without Unicode white space at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

// The environment variable's value, or nothing when it is unset or not UTF-8.
std::optional<std::string> read_unicode_env(const char* name);

}  // namespace kx4800::core
