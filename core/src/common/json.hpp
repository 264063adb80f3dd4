#pragma once
#include <nlohmann/json.hpp>

namespace kx4800::core {
// Key order matters on the wire (records are answered in their documented order).
using Json = nlohmann::ordered_json;
}  // namespace kx4800::core
