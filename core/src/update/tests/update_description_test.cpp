/*
 * Tests for parsing the update description and building the offer from it, covering a full
 * description, absent optional fields, descriptions with no entry for this platform, and each
 * rejected input. The parse result is a std::expected, so each test first asserts success or
 * failure and then reads either the fields or the error text.
 */
#include "update/update_description.hpp"

#include <gtest/gtest.h>

namespace kx4800::core {
namespace {

// Both platforms are listed, but only the linux-x86_64 entry becomes the package; the windows
// entry's URL and signature are ignored.
TEST(UpdateDescription, ReadsOurPlatformsPackage) {
  auto parsed = parse_update_description(R"({
    "version": "0.6.0", "notes": "# New\n- faster", "pub_date": "2026-01-05T10:00:00Z",
    "platforms": {
      "windows-x86_64": {"url": "https://example.invalid/p.exe", "signature": "w"},
      "linux-x86_64": {"url": "https://example.invalid/p", "signature": "sig"}}})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->version_text, "0.6.0");
  EXPECT_EQ(parsed->notes, "# New\n- faster");
  EXPECT_EQ(parsed->pub_date, "2026-01-05T10:00:00Z");
  ASSERT_TRUE(parsed->package);
  EXPECT_EQ(parsed->package->url, "https://example.invalid/p");
  EXPECT_EQ(parsed->package->signature, "sig");

  // The offer copies the description's version, date and notes, adds the version passed in as
  // currentVersion, and carries the whole parsed description as rawJson.
  const auto offer = offer_json(*parsed, "0.5.1");
  EXPECT_EQ(offer["version"], "0.6.0");
  EXPECT_EQ(offer["date"], "2026-01-05T10:00:00Z");
  EXPECT_EQ(offer["body"], "# New\n- faster");
  EXPECT_EQ(offer["currentVersion"], "0.5.1");
  EXPECT_EQ(offer["rawJson"], parsed->raw);
}

TEST(UpdateDescription, OptionalPartsMayBeAbsent) {
  // A null `notes` counts as absent, the same as the missing `pub_date`, and the offer then has
  // neither a `date` nor a `body` key.
  auto parsed = parse_update_description(R"({"version": "1.0.0", "notes": null,
    "platforms": {"linux-x86_64": {"url": "u", "signature": "s"}}})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_FALSE(parsed->notes);
  EXPECT_FALSE(parsed->pub_date);
  const auto offer = offer_json(*parsed, "0.5.1");
  EXPECT_FALSE(offer.contains("date"));
  EXPECT_FALSE(offer.contains("body"));
}

TEST(UpdateDescription, WithoutOurPlatformThereIsNoPackage) {
  // These are the three ways to lack a package: no `platforms` key, an empty object, and only
  // another platform's entry. Each still parses successfully.
  for (const char* text :
       {R"({"version": "9.0.0"})", R"({"version": "9.0.0", "platforms": {}})",
        R"({"version": "9.0.0", "platforms": {"darwin-aarch64": {"url": "u", "signature": "s"}}})"}) {
    SCOPED_TRACE(text);
    auto parsed = parse_update_description(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_FALSE(parsed->package);
  }
}

TEST(UpdateDescription, RefusesWhatCannotBeRead) {
  struct Case {
    const char* text;
    const char* error_start;
  };
  const std::vector<Case> cases{
      {"", "not valid JSON"},
      {"{\"version\": \"1.0.0\"", "not valid JSON"},
      {"[1]", "not a JSON object"},
      {"{}", "`version` is missing or not a string"},
      {R"({"version": 1})", "`version` is missing or not a string"},
      {R"({"version": "1.0"})", "`version`: \"1.0\" is not a semantic version"},
      {R"({"version": "1.0.0", "notes": 5})", "`notes` is not a string"},
      {R"({"version": "1.0.0", "pub_date": []})", "`pub_date` is not a string"},
      {R"({"version": "1.0.0", "platforms": []})", "`platforms` is not an object"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": "u"}})",
       "`platforms.linux-x86_64` is not an object"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"signature": "s"}}})",
       "`platforms.linux-x86_64`: `url` is missing"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "u", "signature": 3}}})",
       "`platforms.linux-x86_64`: `signature` is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_update_description(c.text);
    ASSERT_FALSE(parsed);
    // Only the start of each message is compared. The JSON cases carry the parser's detail after
    // the prefix, and the url and signature cases end in "or not a string".
    EXPECT_TRUE(parsed.error().starts_with(c.error_start)) << parsed.error();
  }
}

}  // namespace
}  // namespace kx4800::core
