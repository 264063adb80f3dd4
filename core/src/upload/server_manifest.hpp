#pragma once
// The firmware manifest that names the latest bundle on the maker's network.
#include <expected>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace kx4800::core {

struct ServerManifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
};

// Four required strings; other keys are ignored; any key given twice is an error.
[[nodiscard]] std::expected<ServerManifest, std::string> parse_server_manifest(std::string_view text);
[[nodiscard]] Json to_json(const ServerManifest& manifest);

}  // namespace kx4800::core
