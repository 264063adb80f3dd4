#pragma once
// Semantic versions (MAJOR.MINOR.PATCH, optional pre-release after "-" and
// build metadata after "+") and their precedence: build metadata is ignored,
// a pre-release comes before its release.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kx4800::core {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers

  friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
  friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
};

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

}  // namespace kx4800::core
