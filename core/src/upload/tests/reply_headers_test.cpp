/*
 * Checks two header readers. etag_content_size takes the hexadecimal digits before an ETag's first
 * dash as a size. header_text treats a value holding control bytes (other than tab) or non-ASCII
 * bytes as absent.
 */
#include "upload/reply_headers.hpp"

#include <gtest/gtest.h>

namespace kx4800::core {
namespace {

using platform::http::Headers;

TEST(EtagContentSize, ReadsTheHexadecimalNumberBeforeTheFirstDash) {
  // Worked case: W/"1a2b-5f3c" reads 1a2b, which is 6699. Seventeen hex digits exceed 2^64 - 1, so
  // that value gives no size.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {R"(W/"1a2b-5f3c")", 6699},
      {R"("ff")", 255},
      {R"("abc")", 2748},
      {"ABC", 2748},
      {R"(""+10"")", 16},
      {R"("ffffffffffffffff")", UINT64_MAX},
      {"-12", std::nullopt},
      {"xyz", std::nullopt},
      {R"("")", std::nullopt},
      {"+", std::nullopt},
      {R"("10000000000000000")", std::nullopt},  // 17 digits, above 2^64 - 1
      {"W/W/12", std::nullopt},
      {"\"1a\xe9\"", std::nullopt},  // not printable ASCII: no header at all
  };
  for (const auto& [etag, size] : cases) EXPECT_EQ(etag_content_size({{"ETag", etag}}), size) << etag;
  EXPECT_EQ(etag_content_size({}), std::nullopt);
  // The name lookup ignores case, so the lowercase etag listed first is read: 0x10 is 16.
  EXPECT_EQ(etag_content_size({{"etag", "\"10\""}, {"ETag", "\"20\""}}), 16u);  // the first one counts
}

TEST(HeaderText, ValuesWithControlOrNonAsciiBytesCountAsAbsent) {
  Headers headers{{"Content-Encoding", "gz\x01ip"}, {"X-Tab", "a\tb"}};
  EXPECT_EQ(header_text(headers, "content-encoding"), std::nullopt);
  EXPECT_EQ(header_text(headers, "x-tab"), "a\tb");
}

}  // namespace
}  // namespace kx4800::core
