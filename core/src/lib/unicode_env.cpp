/*
 * Returns an environment variable's value as an owned string, but only when it is set and valid
 * UTF-8.
 */
#include "lib/unicode_env.hpp"

#include <cstdlib>

#include "kx4800/platform/text/utf8.hpp"

namespace kx4800::core {

std::optional<std::string> read_unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !platform::text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace kx4800::core
