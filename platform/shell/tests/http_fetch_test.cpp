/*
 * Runs http_fetch against a LoopbackServer on this machine. It checks the shape of the reply, the
 * cap on reply body size, and the refusal of request heads that could carry extra lines.
 */
#include "host_services/http_fetch.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "loopback_server.hpp"

namespace kx4800::platform::shell {
namespace {

using core::Json;
using kx4800::testing::Connection;
using kx4800::testing::Gate;
using kx4800::testing::LoopbackServer;
using kx4800::testing::reply_head;

TEST(HttpFetch, AnswersStatusHeadersAndBodyBytes) {
  std::optional<kx4800::testing::RequestHead> seen;
  LoopbackServer server([&](Connection& c) {
    seen = c.read_head();
    c.write(reply_head(201, "Created", {"Content-Length: 3", "X-Reply: yes"}) + "a\xffz");
  });
  auto reply =
      http_fetch(server.url("/x"), Json{{"method", "PUT"}, {"headers", {{"X-Name", "a\tb"}}}}, nullptr);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["status"], 201);
  // The body comes back as an array of byte values, so 0xff arrives as 255 and is never decoded as
  // text.
  EXPECT_EQ((*reply)["body"], Json::parse("[97, 255, 122]"));
  // Headers come back as [name, value] pairs.
  EXPECT_NE(std::ranges::find((*reply)["headers"], Json::array({"X-Reply", "yes"})),
            (*reply)["headers"].end());
  EXPECT_EQ(seen->method, "PUT");
  // A tab inside a header value is sent unchanged.
  EXPECT_EQ(seen->header("X-Name"), "a\tb");
}

TEST(HttpFetch, AnEndlessBodyFailsOnceItPassesTheLimit) {
  Gate writer_stopped;
  LoopbackServer server([writer_stopped](Connection& c) {
    c.read_head();
    c.write(reply_head(200, "OK", {"Connection: close"}));
    const std::string block(16384, 'e');
    // The server writes until a write fails, which happens once the client drops the connection.
    while (c.write(block)) {
    }
    writer_stopped.open();
  });
  auto reply = http_fetch(server.url(), Json::object(), nullptr);
  EXPECT_EQ(reply.error(),
            "HTTP request to " + server.url() + " failed: the reply body is longer than 1048576 bytes");
  // The gate opening shows that the fetch dropped the connection after passing 1048576 bytes
  // instead of reading the whole body.
  EXPECT_TRUE(writer_stopped.wait_for(std::chrono::seconds(60))) << "the body was still being read";
}

TEST(HttpFetch, LineBreaksInTheRequestHeadAreRefusedBeforeAnythingIsSent) {
  using namespace std::string_literals;
  LoopbackServer server([](Connection& c) {
    c.read_head();
    c.write(reply_head(204, "No Content", {}));
  });
  // Covers a line break in the path, the method, a header value and a header name, and a NUL in a
  // value.
  const std::pair<std::string, Json> cases[] = {
      {server.url("/a\r\nX-Injected: yes"), Json::object()},
      {server.url(), Json{{"method", "GET / HTTP/1.1\r\nX-Injected: yes\r\n"}}},
      {server.url(), Json{{"headers", {{"X-Name", "a\r\nX-Injected: yes"}}}}},
      {server.url(), Json{{"headers", {{"X-Name\nX-Injected", "yes"}}}}},
      {server.url(), Json{{"headers", {{"X-Name", "a\0b"s}}}}},
  };
  for (const auto& [url, args] : cases) {
    auto reply = http_fetch(url, args, nullptr);
    EXPECT_FALSE(reply) << args.dump();
    if (!reply) {
      EXPECT_TRUE(reply.error().starts_with("host:http.fetch: ")) << reply.error();
      EXPECT_TRUE(reply.error().ends_with(" holds a line break or NUL character; nothing was sent"))
          << reply.error();
    }
  }
  // No case opened a connection, which shows the checks run before connecting.
  EXPECT_EQ(server.connections(), 0);
}

}  // namespace
}  // namespace kx4800::platform::shell
