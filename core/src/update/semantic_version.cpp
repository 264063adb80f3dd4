/*
 * Parses semantic version text and orders versions by precedence. Parsing first removes the text
 * after the first "+" as build metadata, which is checked and then dropped. It then takes the text
 * after the first "-" as pre-release identifiers and requires exactly three numeric core parts.
 * Numbers may not have leading zeros or exceed 64 bits, which lets compare_identifiers order
 * numeric identifiers by length before text.
 */
#include "update/semantic_version.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <tuple>

namespace kx4800::core {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number(std::string_view text) {
  // "0" is allowed and "01" refused. from_chars reports an error for values above the 64-bit
  // range, such as "99999999999999999999".
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty parts are kept: "a..b" gives "a","","b", and "" gives one empty part. This means empty
// identifiers reach is_identifier and are refused.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a), b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros, a longer digit string is the larger number. "2" against "11" compares
    // 1 < 2 and is less, where plain text comparison would say greater.
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros
    return a <=> b;
  }
  // Numeric identifiers sort below alphanumeric ones.
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

}  // namespace

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
    return order;
  // A release comes after its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const auto common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i)
    if (auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order;
  // When all shared identifiers are equal, the longer list is greater: "alpha" < "alpha.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  const auto fail = [text] {
    return std::unexpected("\"" + std::string(text) + "\" is not a semantic version");
  };
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto part : split(rest.substr(plus + 1), '.'))
      if (!is_identifier(part)) return fail();
    rest = rest.substr(0, plus);
  }
  SemanticVersion version;
  // Core parts hold only digits and dots, so the first "-" starts the pre-release, and later
  // hyphens belong to identifiers. "1.-2.3" gives pre-release "2.3" and core "1.", which fails the
  // three-part check.
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      // A numeric pre-release identifier with a leading zero, such as "01", is refused.
      if (!is_identifier(part) || (is_digits(part) && !number(part))) return fail();
      version.pre_release.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3) return fail();
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return fail();
  version.major = *major, version.minor = *minor, version.patch = *patch;
  return version;
}

}  // namespace kx4800::core
