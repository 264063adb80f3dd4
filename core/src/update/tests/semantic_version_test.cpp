/*
 * Tests parsing and precedence of semantic versions. A strictly ascending list is checked pairwise
 * in both directions, build metadata must not affect equality, and a list of refused texts must
 * produce the exact error message.
 */
#include "update/semantic_version.hpp"

#include <gtest/gtest.h>

namespace kx4800::core {
namespace {

// A parse failure is recorded and 0.0.0 is returned, so one bad text fails the test without
// stopping it.
SemanticVersion v(std::string_view text) {
  auto parsed = parse_semantic_version(text);
  if (!parsed) ADD_FAILURE() << parsed.error();
  return parsed.value_or(SemanticVersion{});
}

// The list covers numeric order over text order, as in "0.5.1" < "0.10.0" and "beta.2" <
// "beta.11", and pre-releases before their release.
TEST(SemanticVersion, OrdersByPrecedence) {
  // Each is lower than the next.
  const std::vector<std::string_view> ascending{
      "0.5.0",      "0.5.1",        "0.10.0",        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",         "1.0.1",
      "1.2.0",      "2.0.0",        "10.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(std::string(ascending[i]) + " < " + std::string(ascending[i + 1]));
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1]));
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
  }
}

TEST(SemanticVersion, IgnoresBuildMetadata) {
  EXPECT_EQ(v("1.2.3+abc.5"), v("1.2.3"));
  EXPECT_EQ(v("1.2.3-rc.1+x"), v("1.2.3-rc.1"));
}

TEST(SemanticVersion, RefusesWhatIsNotASemanticVersion) {
  // The last text overflows 64 bits, and "1.2.3-01" has a leading zero in a numeric pre-release
  // identifier.
  for (std::string_view text :
       {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b",
        "1.2.3-a_b", " 1.2.3", "1.2.3 ", "1.-2.3", "99999999999999999999.0.0"}) {
    SCOPED_TRACE(text);
    auto parsed = parse_semantic_version(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "\"" + std::string(text) + "\" is not a semantic version");
  }
}

}  // namespace
}  // namespace kx4800::core
