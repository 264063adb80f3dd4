/*
 * Tests the HTTP client against a LoopbackServer whose handler plays the server's side, byte by
 * byte, on its own thread. Each test runs its client coroutine to completion with `run` and then
 * checks what both sides saw: the reply or error message on the client, and the request head and
 * body the handler recorded. `ScriptedBody` feeds request bodies chunk by chunk and counts how
 * often it was asked. Gates order the server's and the test's threads, so a handler can stall
 * until the client has acted.
 */
#include "kx4800/platform/http/client.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "loopback_server.hpp"

namespace http = kx4800::platform::http;
using kx4800::testing::Connection;
using kx4800::testing::Gate;
using kx4800::testing::LoopbackServer;
using kx4800::testing::OpenOnExit;
using kx4800::testing::reply_head;

namespace {

// Runs one coroutine on a private io_context until it finishes; `get()` then hands back its value
// or rethrows what it threw, so a test reads the outcome on its own thread.
template <typename T>
T run(asio::awaitable<T> work) {
  asio::io_context io;
  auto result = asio::co_spawn(io, std::move(work), asio::use_future);
  io.run();
  return result.get();
}

// Presents the text's characters as the client's byte chunk type; the caller's string must outlive
// this call.
http::Chunk bytes(std::string_view text) {
  const auto* data = reinterpret_cast<const std::byte*>(text.data());
  return {data, data + text.size()};
}

// The reply's body text, or `fallback` when it cannot be read. (Kept out of
// larger co_await expressions, whose temporaries GCC 12 mishandles.)
asio::awaitable<std::string> text_or(http::Response& reply, std::string fallback) {
  // The limit is 1 MiB (1 << 20 bytes), far above any reply these tests read as text.
  auto text = co_await reply.text(1 << 20);
  co_return text ? text->text : fallback;
}

// Hands out the given chunks, then the end (or a failure in place of the end).
class ScriptedBody : public http::RequestBody {
 public:
  // Each `next_chunk` call returns the next scripted chunk in order. Once they run out, every
  // later call returns the failure if one was given, otherwise an empty chunk, which marks the end
  // of the body.
  explicit ScriptedBody(std::vector<std::string> chunks, std::optional<std::string> failure = std::nullopt)
      : chunks_(std::move(chunks)), failure_(std::move(failure)) {}
  asio::awaitable<std::expected<http::Chunk, http::BodyError>> next_chunk() override {
    ++asked_;
    if (next_ < chunks_.size()) co_return bytes(chunks_[next_++]);
    if (failure_) co_return std::unexpected(http::BodyError{http::BodyErrorKind::other, *failure_});
    co_return http::Chunk{};
  }
  // Counts every `next_chunk` call, so a test can show that the client stopped pulling the body
  // early.
  int asked_ = 0;

 private:
  std::vector<std::string> chunks_;
  std::optional<std::string> failure_;
  std::size_t next_ = 0;
};

// What a server handler recorded about the request it received, read by the test after `run`
// returns.
struct Exchange {
  std::optional<kx4800::testing::RequestHead> head;
  std::string body;
};

}  // namespace

// Known codes get their standard phrase; unlisted codes such as 299 and 599 get a placeholder in
// place of the phrase.
TEST(StatusText, StandardPhraseOrUnknown) {
  const std::pair<int, std::string> cases[] = {{200, "200 OK"},
                                               {404, "404 Not Found"},
                                               {409, "409 Conflict"},
                                               {503, "503 Service Unavailable"},
                                               {299, "299 <unknown status code>"},
                                               {599, "599 <unknown status code>"}};
  for (const auto& [code, text] : cases) EXPECT_EQ(http::status_text(code), text);
}

// Three chunks of 3, 100000 and 1 bytes add up to the declared 100004, so the handler can read the
// body by its Content-Length.
TEST(Client, StreamsABodyOfDeclaredLengthAndReadsTheReplyAfterItsHead) {
  Exchange seen;
  LoopbackServer server([&](Connection& c) {
    seen.head = c.read_head();
    // When the header is missing, "0" is used and the handler reads no body.
    seen.body = c.read_exact(std::stoul(seen.head->header("Content-Length").value_or("0")));
    c.write(reply_head(201, "Created", {"Content-Length: 5", "X-Reply: one", "X-Reply: two"}) + "hello");
  });
  // The chunks are far smaller or far larger than a typical send, so the body must be streamed in
  // pieces.
  auto body = std::make_shared<ScriptedBody>(std::vector<std::string>{"abc", std::string(100000, 'x'), "z"});
  auto [status, second_reply_header, content_length, text] =
      run([&]() -> asio::awaitable<std::tuple<int, std::string, std::uint64_t, std::string>> {
        http::Client client;
        http::Request request("POST", server.url("/update"));
        request.add_header("Content-Type", "application/octet-stream")
            .add_header("X-Name", "a b")
            .set_body(body, 100004);
        auto reply = co_await client.send(std::move(request));
        EXPECT_TRUE(reply.has_value());
        auto text = co_await reply->text(1 << 20);
        // The reply head lists Content-Length, then "X-Reply: one" and "X-Reply: two", so index 2
        // is the second X-Reply value: repeated headers stay separate and in order.
        co_return std::tuple{reply->status(), std::string(reply->headers().at(2).value),
                             *reply->content_length(), text ? text->text : "?"};
      }());
  EXPECT_EQ(status, 201);
  EXPECT_EQ(second_reply_header, "two");
  EXPECT_EQ(content_length, 5u);
  EXPECT_EQ(text, "hello");
  ASSERT_TRUE(seen.head);
  EXPECT_EQ(seen.head->method, "POST");
  EXPECT_EQ(seen.head->target, "/update");
  EXPECT_EQ(seen.head->header("Content-Length"), "100004");
  // The declared length is sent as Content-Length, with no chunked encoding, no Expect header and
  // no Accept-Encoding header added.
  EXPECT_EQ(seen.head->header("Transfer-Encoding"), std::nullopt);
  EXPECT_EQ(seen.head->header("Expect"), std::nullopt);
  EXPECT_EQ(seen.head->header("Accept-Encoding"), std::nullopt);
  EXPECT_EQ(seen.head->header("X-Name"), "a b");
  EXPECT_EQ(seen.body, "abc" + std::string(100000, 'x') + "z");
}

TEST(Client, ABodyThatFailsOrDoesNotMatchItsLengthAbandonsTheRequest) {
  struct Case {
    std::vector<std::string> chunks;
    std::optional<std::string> failure;
    std::uint64_t declared;
    std::string message;
  };
  // The first case fails after "abc". The second ends after 3 of 10 bytes. In the third, 3 + 5 = 8
  // bytes exceed the declared 4, and the error names only the declared length.
  const Case cases[] = {
      {{"abc"}, "disk on fire", 10, "request body failed: disk on fire"},
      {{"abc"}, std::nullopt, 10, "request body failed: the body ended after 3 of its 10 bytes"},
      {{"abc", "defgh"}, std::nullopt, 4, "request body failed: the body is longer than its 4 bytes"},
  };
  for (const auto& c : cases) {
    std::uint64_t received = 0;
    LoopbackServer server([&](Connection& conn) {
      auto head = conn.read_head();
      // Returns early when the client drops the connection, so `received` counts the body bytes
      // that actually went out.
      received = conn.discard(c.declared);
    });
    auto body = std::make_shared<ScriptedBody>(c.chunks, c.failure);
    auto error = run([&]() -> asio::awaitable<std::string> {
      http::Client client;
      http::Request request("POST", server.url());
      request.set_body(body, c.declared);
      auto reply = co_await client.send(std::move(request));
      co_return reply ? std::string("a reply") : reply.error().message;
    }());
    EXPECT_EQ(error, c.message);
    // The server never receives the whole declared length in any case. In the third case that
    // means at most 3 bytes arrived, so the chunk that overflowed was never sent.
    EXPECT_LT(received, c.declared);
  }
}

TEST(Client, AReplyThatArrivesBeforeTheBodyEndsIsReturned) {
  // Answers right after the head without reading the body, then keeps the connection open and
  // reads until the client closes.
  LoopbackServer server([&](Connection& c) {
    c.read_head();
    c.write(reply_head(409, "Conflict", {"Content-Length: 4"}) + "busy");
    c.drain();
  });
  auto result = run([&]() -> asio::awaitable<std::pair<int, std::string>> {
    http::Client client;
    http::Request request("POST", server.url());
    // A body far longer than what the socket buffers hold, so it is still being sent.
    request.set_body(std::make_shared<ScriptedBody>(std::vector<std::string>(400, std::string(65536, 'b'))),
                     400ull * 65536);
    auto reply = co_await client.send(std::move(request));
    if (!reply) co_return std::pair{0, reply.error().message};
    co_return std::pair{reply->status(), co_await text_or(*reply, "?")};
  }());
  EXPECT_EQ(result, (std::pair<int, std::string>{409, "busy"}));
}

TEST(Client, RepliesAreNeitherDecompressedNorAskedToBeCompressed) {
  std::optional<kx4800::testing::RequestHead> seen;
  using namespace std::string_literals;
  // The chunk-size line below, hex 14, equals the 20 bytes of this string.
  const std::string gzip_bytes =
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00"s;
  LoopbackServer server([&](Connection& c) {
    seen = c.read_head();
    c.write(reply_head(200, "OK", {"Content-Encoding: gzip", "Transfer-Encoding: chunked"}) + "14\r\n" +
            gzip_bytes + "\r\n0\r\n\r\n");
  });
  auto [length, body] = run([&]() -> asio::awaitable<std::pair<std::optional<std::uint64_t>, std::string>> {
    http::Client client;
    auto reply = co_await client.send(http::Request("GET", server.url("/bundle")));
    co_return std::pair{reply->content_length(), co_await text_or(*reply, "?")};
  }());
  // A chunked reply has no Content-Length, so none is reported.
  EXPECT_EQ(length, std::nullopt);
  // The body comes back exactly as it was sent, still compressed.
  EXPECT_EQ(body, gzip_bytes);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->header("Accept-Encoding"), std::nullopt);
}

TEST(Client, ALargeReplyArrivesIntactThroughASlowReader) {
  // 48 MiB, 50,331,648 bytes.
  constexpr std::uint64_t size = 48ull << 20;
  LoopbackServer server([&](Connection& c) {
    c.read_head();
    c.write(reply_head(200, "OK", {"Content-Length: " + std::to_string(size)}));
    c.write_pattern(0, size);
  });
  auto [received, intact] = run([&]() -> asio::awaitable<std::pair<std::uint64_t, bool>> {
    http::Client client;
    auto reply = co_await client.send(http::Request("GET", server.url()));
    asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
    co_await pause.async_wait(asio::use_awaitable);  // lets the reply queue fill up
    std::uint64_t received = 0;
    bool intact = true;
    for (;;) {
      auto chunk = co_await reply->next_chunk();
      if (!chunk || chunk->empty()) break;
      // Checks every 4099th byte against its position in the whole body, `received + i`. A lost,
      // repeated or reordered chunk therefore shifts the pattern and fails the check.
      for (std::size_t i = 0; i < chunk->size(); i += 4099)
        intact =
            intact && static_cast<unsigned char>((*chunk)[i]) == kx4800::testing::pattern_byte(received + i);
      received += chunk->size();
    }
    co_return std::pair{received, intact};
  }());
  EXPECT_EQ(received, size);
  EXPECT_TRUE(intact);
}

TEST(Client, FailuresBelowHttpAreErrorsWithCurlsText) {
  LoopbackServer server([&](Connection& c) {
    c.read_head();
    // 7 of the promised 1000 body bytes are sent; then the handler returns and the connection ends
    // with 1000 − 7 = 993 bytes missing.
    c.write(reply_head(200, "OK", {"Content-Length: 1000"}) + "partial");
  });
  auto [refused, truncated] = run([&]() -> asio::awaitable<std::pair<std::string, std::string>> {
    http::Client client;
    // Nothing listens on port 1 here, so the connection is refused. Matching "onnect" accepts
    // either capitalisation of the word in the message.
    auto none = co_await client.send(http::Request("GET", "http://127.0.0.1:1/"));
    auto reply = co_await client.send(http::Request("GET", server.url()));
    auto text = co_await reply->text(1 << 20);
    co_return std::pair{none ? "" : none.error().message, text ? "" : text.error().message};
  }());
  EXPECT_NE(refused.find("onnect"), std::string::npos) << refused;
  EXPECT_NE(truncated.find("993 bytes remaining"), std::string::npos) << truncated;
}

TEST(Client, AbandoningAStalledReplyEndsThePendingRead) {
  Gate release;
  LoopbackServer server([&](Connection& c) {
    c.read_head();
    c.write(reply_head(200, "OK", {"Content-Length: 1000"}) + "partial");
    // Holds the connection open with the body unfinished, so the client's next read waits.
    release.wait();
  });
  auto error = run([&]() -> asio::awaitable<std::string> {
    http::Client client;
    auto reply = co_await client.send(http::Request("GET", server.url()));
    auto first = co_await reply->next_chunk();
    // The weak handle is used from another thread, 50 ms later, while the second read below is
    // still pending. The jthread joins when the coroutine's scope ends.
    std::jthread abandoner([weak = reply->weak()] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      weak.abandon();
    });
    auto next = co_await reply->next_chunk();
    co_return next ? "" : next.error().message;
  }());
  // Opened only after `run` returns, so the handler stays stalled for the whole exchange and can
  // then finish before the server joins it.
  release.open();
  EXPECT_EQ(error, "request abandoned");
}

// A reply that stops moving ends with an error once its limit has passed,
// whether the limit is on the whole exchange or on a stall.
TEST(Client, AStalledReplyFailsAtItsTimeOrStallLimit) {
  Gate release;
  LoopbackServer server([&](Connection& c) {
    c.read_head();
    c.write(reply_head(200, "OK", {"Content-Length: 1000"}) + "partial");
    release.wait();
  });
  // Declared after the server, so it opens the gate before the server's destructor joins the
  // stalled handlers, including the one left waiting in the first pass.
  OpenOnExit opener{release};
  for (bool stall : {false, true}) {
    SCOPED_TRACE(stall ? "stall limit" : "time limit");
    auto error = run([&]() -> asio::awaitable<std::string> {
      http::Client client;
      http::Request request("GET", server.url());
      // The stall limit is 1 s and the time limit 300 ms. Each pass opens a new connection, and
      // each fails with its own message.
      if (stall)
        request.set_stall_limit(std::chrono::seconds(1));
      else
        request.set_time_limit(std::chrono::milliseconds(300));
      auto reply = co_await client.send(std::move(request));
      if (!reply) co_return reply.error().message;
      for (;;) {
        auto chunk = co_await reply->next_chunk();
        if (!chunk) co_return chunk.error().message;
        if (chunk->empty()) co_return "";
      }
    }());
    EXPECT_NE(error.find(stall ? "Operation too slow" : "Operation timed out after "), std::string::npos)
        << error;
  }
}

TEST(Client, OnlyHttpUrlsAreFetchedAlsoAfterARedirect) {
  // The file name carries the process id.
  const auto local = std::filesystem::temp_directory_path() / ("kx4800-http-" + std::to_string(::getpid()));
  { std::ofstream(local) << "local file"; }
  LoopbackServer server([&](Connection& c) {
    c.read_head();
    // The redirect points at the same local file, so a file URL is refused both when asked for
    // directly and when reached by following the reply.
    c.write(reply_head(302, "Found", {"Location: file://" + local.string(), "Content-Length: 0"}));
  });
  for (const std::string& url : {"file://" + local.string(), server.url("/moved")}) {
    auto outcome = run([&]() -> asio::awaitable<std::string> {
      http::Client client;
      auto reply = co_await client.send(http::Request("GET", url));
      if (!reply) co_return reply.error().message;
      co_return "status " + std::to_string(reply->status()) + ": " + co_await text_or(*reply, "?");
    }());
    // The outcome must hold the refusal whether it came back as an error or inside a reply's text.
    EXPECT_NE(outcome.find("\"file\" not supported"), std::string::npos) << url << " gave " << outcome;
  }
  std::filesystem::remove(local);
}

TEST(Client, TextStopsAtItsLimitAndLeavesTheRestUnread) {
  struct Case {
    std::string served;  // the reply, head included; "endless" writes until the client hangs up
    std::string text;
    bool cut;
  };
  const Case cases[] = {
      {reply_head(200, "OK", {"Content-Length: 8"}) + "12345678", "12345678", false},
      {reply_head(200, "OK", {"Content-Length: 9"}) + "123456789", "12345678", true},
      {"endless", "eeeeeeee", true},
  };
  for (const auto& c : cases) {
    Gate writer_stopped;
    LoopbackServer server([&](Connection& conn) {
      conn.read_head();
      if (c.served != "endless") {
        conn.write(c.served);
        return;
      }
      conn.write(reply_head(200, "OK", {"Transfer-Encoding: chunked"}));
      // Each block is one chunk of 0x4000 = 16384 bytes.
      const std::string block = "4000\r\n" + std::string(0x4000, 'e') + "\r\n";
      // A write fails only once the client has closed the connection, which opens
      // `writer_stopped`.
      while (conn.write(block)) {
      }
      writer_stopped.open();
    });
    auto text = run([&]() -> asio::awaitable<http::BodyText> {
      http::Client client;
      auto reply = co_await client.send(http::Request("GET", server.url()));
      auto text = co_await reply->text(8);
      co_return text ? *text : http::BodyText{"failed", false};
    }());
    EXPECT_EQ(text.text, c.text) << c.served;
    EXPECT_EQ(text.cut, c.cut) << c.served;
    if (c.served == "endless") {
      // The gate opens only if the client hung up after its 8 bytes instead of reading the endless
      // body to its end.
      EXPECT_TRUE(writer_stopped.wait_for(std::chrono::seconds(60))) << "the body was still being read";
    }
  }
}

TEST(Client, LineBreaksAndNulInTheUrlOrAHeaderAreRefusedBeforeAnythingIsSent) {
  using namespace std::string_literals;
  LoopbackServer server([](Connection& c) {
    c.read_head();
    c.write(reply_head(204, "No Content", {}));
  });
  struct Case {
    std::string url;
    std::string name;
    std::string value;
    std::string message;  // empty: sent
  };
  const std::string header = "the X-Name header holds a line break or NUL character; nothing was sent";
  const Case cases[] = {
      {server.url("/a%20b"), "X-Name", "tab\tand blank", ""},
      {server.url("/a\r\nX-Injected: yes"), "X-Name", "v",
       "the URL holds a line break or NUL character; nothing was sent"},
      {server.url(), "X-Name", "a\r\nX-Injected: yes", header},
      {server.url(), "X-Name", "a\nb", header},
      {server.url(), "X-Name", "a\rb", header},
      {server.url(), "X-Name", "a\0b"s, header},
      {server.url(), "X-Name\r\nX-Injected", "v",
       "the X-Name\r\nX-Injected header holds a line break or NUL character; nothing was sent"},
  };
  for (const auto& c : cases) {
    auto outcome = run([&]() -> asio::awaitable<std::string> {
      http::Client client;
      http::Request request("GET", c.url);
      request.add_header(c.name, c.value);
      auto reply = co_await client.send(std::move(request));
      co_return reply ? "" : reply.error().message;
    }());
    EXPECT_EQ(outcome, c.message) << c.url << " " << c.value;
  }
  // Only the first case reached the server; every refused case failed before a connection was
  // opened.
  EXPECT_EQ(server.connections(), 1);
}

TEST(Client, CancellingAbandonsARequestWhoseBodyThePeerStoppedReading) {
  Gate stalled;
  Gate release;
  LoopbackServer server([&](Connection& c) {
    c.read_head();
    // Reads only the first 64 KiB of the body and then stops reading, so the client's sends back
    // up.
    c.discard(64 << 10);
    stalled.open();
    release.wait();
  });
  kx4800::platform::runtime::CancellationToken token;
  // 1024 chunks of 64 KiB make 64 MiB, far more than the socket buffers can take while the peer is
  // not reading.
  auto body = std::make_shared<ScriptedBody>(std::vector<std::string>(1024, std::string(65536, 'b')));
  std::jthread canceller([&] {
    // Cancels only once the server has stalled. If 60 s pass first, no cancel happens and the test
    // fails on its checks instead.
    if (stalled.wait_for(std::chrono::seconds(60))) token.cancel();
  });
  auto error = run([&]() -> asio::awaitable<std::string> {
    http::Client client;
    http::Request request("POST", server.url());
    request.set_body(body, 1024ull * 65536);
    auto reply = co_await client.send(std::move(request), token);
    co_return reply ? "a reply" : reply.error().message;
  }());
  release.open();
  EXPECT_EQ(error, "request abandoned");
  // Fewer than 1024 chunks were pulled, so cancelling also stopped the client from reading the
  // rest of the body.
  EXPECT_LT(body->asked_, 1024);
}
