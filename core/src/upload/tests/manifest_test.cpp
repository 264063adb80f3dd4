/*
 * Tests fetch_server_firmware_manifest against a loopback server. One test checks parse cases by
 * their exact output or error text. Another checks the error prefix each failing request step
 * produces. A third checks the 64 KiB limit, including a chunked body that never ends.
 */
#include "fixtures.hpp"
#include "upload/firmware_commands.hpp"

namespace kx4800::core::testing {
namespace {

using kx4800::testing::Connection;
using kx4800::testing::Gate;
using kx4800::testing::LoopbackServer;
using kx4800::testing::reply_head;

class ManifestTest : public FirmwareTest {};

// Case i is served at path "/i". `expected` is the dumped result or the error text. The valid case
// adds an ignored "minimum" key and shuffles the order, and its result keeps only the four fields.
TEST_F(ManifestTest, ReadsFourStringsAndRefusesAnythingElse) {
  struct Case {
    std::string served;
    std::string expected;  // the result's JSON text, or the error text
  };
  const std::string valid =
      R"({"minimum":"0.1.0","url":"https://cdn/b.raucb","pub_date":"2025-01-02","notes":"fixes","version":"1.2.3"})";
  const Case cases[] = {
      {valid, R"({"version":"1.2.3","notes":"fixes","pub_date":"2025-01-02","url":"https://cdn/b.raucb"})"},
      {R"({"version":"1","notes":5,"pub_date":"d","url":"u"})",
       "Failed to parse manifest: field `notes` is not a string"},
      {R"({"version":"1","notes":"n","url":"u"})", "Failed to parse manifest: missing field `pub_date`"},
      {R"({"version":"1","version":"2","notes":"n","pub_date":"d","url":"u"})",
       "Failed to parse manifest: duplicate field `version`"},
      {R"({"version":"1","notes":"n","pub_date":"d","url":"u","minimum":"1","minimum":"2"})",
       "Failed to parse manifest: duplicate field `minimum`"},
      {R"(["version"])", "Failed to parse manifest: expected a JSON object"},
      {"<html>",
       "Failed to parse manifest: [json.exception.parse_error.101] parse error at line 1, column 1: "
       "syntax error while parsing value - invalid literal; last read: '<'"},
  };
  // Picks the case from the numeric request target, e.g. "/3" serves cases[3].
  LoopbackServer server([&](Connection& c) {
    auto head = c.read_head();
    const auto& served = cases[std::stoul(head->target.substr(1))].served;
    c.write(reply_head(200, "OK", {"Content-Length: " + std::to_string(served.size())}) + served);
  });
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto result = await(fetch_server_firmware_manifest(server.url("/" + std::to_string(i))));
    EXPECT_EQ(result ? result->dump() : result.error(), cases[i].expected) << "case " << i;
  }
}

TEST_F(ManifestTest, FailuresOfTheRequestNameTheirStep) {
  LoopbackServer server([&](Connection& c) {
    auto head = c.read_head();
    if (head->target == "/missing")
      c.write(reply_head(404, "Not Found", {"Content-Length: 0"}));
    else
      c.write(reply_head(200, "OK", {"Content-Length: 100"}) + "{\"version\"");
  });
  auto missing = await(fetch_server_firmware_manifest(server.url("/missing")));
  EXPECT_EQ(missing.error(), "Manifest request returned 404 Not Found");
  auto cut = await(fetch_server_firmware_manifest(server.url("/cut")));
  EXPECT_TRUE(cut.error().starts_with("Failed to read manifest: ")) << cut.error();
  // Port 1 on loopback is expected to refuse the connection. The error must carry text after the
  // prefix.
  auto refused = await(fetch_server_firmware_manifest("http://127.0.0.1:1/manifest.json"));
  EXPECT_TRUE(refused.error().starts_with("Failed to fetch manifest: ")) << refused.error();
  EXPECT_GT(refused.error().size(), std::string("Failed to fetch manifest: ").size());
}

TEST_F(ManifestTest, AManifestLongerThan64KiBIsRefusedWithoutReadingItAll) {
  // A valid manifest padded with blanks to the limit, one byte more, and a body that never ends.
  const std::string manifest = R"({"version":"1","notes":"n","pub_date":"d","url":"u"})";
  // Padded to exactly 65536 bytes, which is accepted; "/over" serves one blank more and is
  // refused.
  const std::string at_limit = manifest + std::string(65536 - manifest.size(), ' ');
  Gate endless_writer_stopped;
  LoopbackServer server([&](Connection& c) {
    auto head = c.read_head();
    if (head->target == "/endless") {
      c.write(reply_head(200, "OK", {"Transfer-Encoding: chunked"}));
      // Each block is one 0x4000-byte (16384) chunk. Writing continues until a write fails, which
      // happens only once the client stops reading.
      const std::string block = "4000\r\n" + std::string(0x4000, ' ') + "\r\n";
      while (c.write(block)) {
      }
      endless_writer_stopped.open();
      return;
    }
    const std::string served = head->target == "/at-limit" ? at_limit : at_limit + " ";
    c.write(reply_head(200, "OK", {"Content-Length: " + std::to_string(served.size())}) + served);
  });
  auto at = await(fetch_server_firmware_manifest(server.url("/at-limit")));
  EXPECT_TRUE(at) << at.error();
  EXPECT_EQ(await(fetch_server_firmware_manifest(server.url("/over"))).error(),
            "Failed to read manifest: it is longer than 65536 bytes");
  EXPECT_EQ(await(fetch_server_firmware_manifest(server.url("/endless"))).error(),
            "Failed to read manifest: it is longer than 65536 bytes");
  // The gate opens only after the endless writer stops, showing that the client dropped the body
  // after the limit instead of reading on. 60 s bounds the wait.
  EXPECT_TRUE(endless_writer_stopped.wait_for(std::chrono::seconds(60))) << "the body was still being read";
}

}  // namespace
}  // namespace kx4800::core::testing
