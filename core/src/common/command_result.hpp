#pragma once
#include <expected>
#include <string>

#include "common/json.hpp"

namespace kx4800::core {
// A command answers a JSON value (null for an action) or one English error text.
using CommandResult = std::expected<Json, std::string>;
}  // namespace kx4800::core
