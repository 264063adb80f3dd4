#pragma once
// Environment values read as Unicode text.
#include <optional>
#include <string>

namespace kx4800::core {

// The environment variable's value, or nothing when it is unset or not UTF-8.
std::optional<std::string> read_unicode_env(const char* name);

}  // namespace kx4800::core
