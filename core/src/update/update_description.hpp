#pragma once
// The update description served at the update endpoint (format in README.md)
// and the offer the pages receive when it names a newer version.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "update/semantic_version.hpp"

namespace kx4800::core {

// The platform key of the packages this program can install.
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdatePackage {
  std::string url;
  std::string signature;  // the text of the package's .minisig file
  std::string version;    // the version the description offers it as
};

// The trusted comment a package of `version` for this platform is signed
// with. The description itself is not signed, so this is what ties the
// package to the version it is offered as.
std::string package_comment(std::string_view version);

struct UpdateDescription {
  std::string version_text;
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<UpdatePackage> package;  // absent: nothing for this platform
  Json raw;
};

std::expected<UpdateDescription, std::string> parse_update_description(std::string_view text);

// What the pages see of an offer: version, date and body when given,
// currentVersion and rawJson.
Json offer_json(const UpdateDescription& description, std::string_view current_version);

}  // namespace kx4800::core
