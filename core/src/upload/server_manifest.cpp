/*
 * Parses the firmware manifest with nlohmann::json, using the parser callback to notice top-level
 * keys that appear twice, which the parsed object alone could not reveal. It then requires four
 * string fields, taken in kFields order, and builds a ServerManifest. to_json writes the same four
 * keys back out.
 */
#include "upload/server_manifest.hpp"

#include <fmt/format.h>

#include <array>
#include <set>

namespace kx4800::core {

namespace {
constexpr std::array<std::string_view, 4> kFields = {"version", "notes", "pub_date", "url"};
}

std::expected<ServerManifest, std::string> parse_server_manifest(std::string_view text) {
  std::set<std::string> seen;
  std::string duplicate;
  // Only depth-1 keys are tracked, so nested objects may repeat keys freely. Only the first
  // repeated key is kept for the message. Returning true keeps every parsed value.
  auto note_duplicates = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed.is_string()) {
      // Any key given twice counts, also one that is otherwise ignored.
      const auto& key = parsed.get_ref<const std::string&>();
      if (!seen.insert(key).second && duplicate.empty()) duplicate = key;
    }
    return true;
  };
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text, note_duplicates);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  // The duplicate check comes before the object check and the field checks, so a repeated key is
  // reported even when fields are also missing.
  if (!duplicate.empty()) return std::unexpected(fmt::format("duplicate field `{}`", duplicate));
  if (!document.is_object()) return std::unexpected(std::string("expected a JSON object"));

  std::array<std::string, 4> values;
  // Fields are checked in kFields order, so the first missing or non-string one is named. For
  // example, a manifest lacking pub_date reports `pub_date`.
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    auto found = document.find(kFields[i]);
    if (found == document.end()) return std::unexpected(fmt::format("missing field `{}`", kFields[i]));
    if (!found->is_string()) return std::unexpected(fmt::format("field `{}` is not a string", kFields[i]));
    values[i] = found->get<std::string>();
  }
  return ServerManifest{std::move(values[0]), std::move(values[1]), std::move(values[2]),
                        std::move(values[3])};
}

Json to_json(const ServerManifest& manifest) {
  Json json = Json::object();
  json["version"] = manifest.version;
  json["notes"] = manifest.notes;
  json["pub_date"] = manifest.pub_date;
  json["url"] = manifest.url;
  return json;
}

}  // namespace kx4800::core
