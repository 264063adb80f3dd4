/*
 * Parses the JSON update description into an UpdateDescription and checks each field in a fixed
 * order, so the first problem found is the one reported. The parsed JSON is kept whole. The
 * package is taken only from this platform's entry, and a missing or foreign-only platform list
 * simply leaves no package. offer_json turns a parsed description into what the pages see.
 * package_comment builds the trusted comment a package must be signed with to match its offered
 * version.
 */
#include "update/update_description.hpp"

#include <fmt/format.h>

namespace kx4800::core {
namespace {

// A missing or null key gives success with no value, a string gives its text, and any other type
// is an error naming the key.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object,
                                                                     std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) return std::unexpected(fmt::format("`{}` is not a string", key));
  return found->get<std::string>();
}

}  // namespace

std::expected<UpdateDescription, std::string> parse_update_description(std::string_view text) {
  UpdateDescription description;
  try {
    description.raw = Json::parse(text);
  } catch (const Json::exception& error) {
    // The parser's message follows in parentheses, so callers and tests match only the "not valid
    // JSON" prefix.
    return std::unexpected(fmt::format("not valid JSON ({})", error.what()));
  }
  const Json& raw = description.raw;
  if (!raw.is_object()) return std::unexpected(std::string("not a JSON object"));

  auto version = raw.find("version");
  if (version == raw.end() || !version->is_string())
    return std::unexpected(std::string("`version` is missing or not a string"));
  description.version_text = version->get<std::string>();
  // The text is kept as written in version_text for display and the signature comment. The parsed
  // form is used for comparing versions.
  auto parsed = parse_semantic_version(description.version_text);
  if (!parsed) return std::unexpected("`version`: " + parsed.error());
  description.version = std::move(*parsed);

  auto notes = optional_text(raw, "notes");
  if (!notes) return std::unexpected(notes.error());
  description.notes = std::move(*notes);
  auto date = optional_text(raw, "pub_date");
  if (!date) return std::unexpected(date.error());
  description.pub_date = std::move(*date);

  auto platforms = raw.find("platforms");
  // A description without `platforms`, or without this platform's entry, is valid but offers
  // nothing installable here.
  if (platforms == raw.end()) return description;
  if (!platforms->is_object()) return std::unexpected(std::string("`platforms` is not an object"));
  auto ours = platforms->find(kUpdatePlatform);
  if (ours == platforms->end()) return description;
  // Errors about this platform's entry are prefixed with its path, such as
  // "`platforms.linux-x86_64`: `url` is missing or not a string".
  const auto where = fmt::format("`platforms.{}`", kUpdatePlatform);
  if (!ours->is_object()) return std::unexpected(where + " is not an object");
  auto url = ours->find("url");
  auto signature = ours->find("signature");
  if (url == ours->end() || !url->is_string())
    return std::unexpected(where + ": `url` is missing or not a string");
  if (signature == ours->end() || !signature->is_string())
    return std::unexpected(where + ": `signature` is missing or not a string");
  // The package records the version text exactly as the description gave it. fetch_package later
  // compares the signature's trusted comment with package_comment of this text.
  description.package =
      UpdatePackage{url->get<std::string>(), signature->get<std::string>(), description.version_text};
  return description;
}

std::string package_comment(std::string_view version) {
  // For version "0.6.0" this gives "kx4800-interface 0.6.0 linux-x86_64".
  return fmt::format("kx4800-interface {} {}", version, kUpdatePlatform);
}

Json offer_json(const UpdateDescription& description, std::string_view current_version) {
  // `date` and `body` are added only when the description gave them. `currentVersion` is the
  // caller's version, and `rawJson` is the whole parsed description.
  Json offer = Json::object();
  offer["version"] = description.version_text;
  if (description.pub_date) offer["date"] = *description.pub_date;
  if (description.notes) offer["body"] = *description.notes;
  offer["currentVersion"] = std::string(current_version);
  offer["rawJson"] = description.raw;
  return offer;
}

}  // namespace kx4800::core
