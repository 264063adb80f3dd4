/*
 * These tests cover the two firmware transfers to a unit: upload_firmware reads a local file, and
 * stream_firmware_from_cdn forwards a CDN download while it arrives. Each LoopbackServer handler
 * scripts one connection as the unit or the CDN. Gates let the test thread and the handler threads
 * wait on each other, and OpenOnExit opens a gate when the test leaves scope so a blocked handler
 * can end. Each test awaits the command, or starts it as a future, then checks the error text, the
 * Progress and Finished messages on the channel, and that state_.cancel_token has been cleared.
 */
#include <filesystem>
#include <fstream>
#include <thread>

#include "fixtures.hpp"
#include "upload/firmware_commands.hpp"

namespace kx4800::core::testing {
namespace {

using kx4800::testing::Connection;
using kx4800::testing::Gate;
using kx4800::testing::LoopbackServer;
using kx4800::testing::OpenOnExit;
using kx4800::testing::reply_head;

// Keeps only the body-related header names, in the order the unit received them, so tests can
// check both their order and that Transfer-Encoding is absent when Content-Length is sent.
std::vector<std::string> update_headers(const kx4800::testing::RequestHead& head) {
  std::vector<std::string> names;
  for (const auto& name : head.header_names())
    if (name == "Content-Type" || name == "X-Bundle-Filename" || name == "Content-Length" ||
        name == "Transfer-Encoding")
      names.push_back(name);
  return names;
}

// A CDN that serves `size` pattern bytes with the given header lines; chunked
// (no Content-Length) unless the lines declare one.
LoopbackServer::Handler cdn_serving(std::uint64_t size, std::vector<std::string> lines) {
  // A Content-Length line means raw pattern bytes follow. Otherwise the handler adds chunked
  // framing itself.
  return [size, lines](Connection& c) {
    if (!c.read_head()) return;
    const bool declared =
        std::ranges::any_of(lines, [](const std::string& l) { return l.starts_with("Content-Length"); });
    auto all = lines;
    if (!declared) all.push_back("Transfer-Encoding: chunked");
    c.write(reply_head(200, "OK", all));
    if (declared) {
      c.write_pattern(0, size);
      return;
    }
    // Chunks are at most 4000 bytes. For 5000 bytes this writes "fa0" and 4000 bytes, then "3e8"
    // and 1000 bytes, then the terminating zero chunk.
    for (std::uint64_t offset = 0; offset < size;) {
      const std::uint64_t n = std::min<std::uint64_t>(4000, size - offset);
      char length[32];
      // The chunk size line is hexadecimal followed by CRLF, as chunked encoding requires.
      std::snprintf(length, sizeof length, "%llx\r\n", static_cast<unsigned long long>(n));
      c.write(length);
      c.write_pattern(offset, n);
      c.write("\r\n");
      offset += n;
    }
    // The zero-length last chunk and an empty trailer end the body.
    c.write("0\r\n\r\n");
  };
}

class UploadTest : public FirmwareTest {
 protected:
  // Only the file upload needs the runtime, whose blocking pool does the file reads. Both helpers
  // send the bundle name "fw.raucb" over the shared channel.
  CommandResult upload(const std::filesystem::path& file, const std::string& url) {
    return await(upload_firmware(runtime_, state_, file.string(), url, "fw.raucb", channel_));
  }
  CommandResult stream(const std::string& cdn, const std::string& unit) {
    return await(stream_firmware_from_cdn(state_, cdn, unit, "fw.raucb", channel_));
  }
  // Calls cancel_firmware_upload once the first Progress has gone out; `done`
  // opens when the cancel has answered.
  void cancel_on_first_progress(Gate done = {}) {
    // The once_flag sits behind a shared_ptr so every copy of this callback shares it. The cancel
    // is spawned on the io context rather than run inside the message callback.
    channel_->on_message = [this, done, once = std::make_shared<std::once_flag>()](const Json&) {
      std::call_once(*once, [this, done] {
        asio::co_spawn(runtime_.io(), cancel_firmware_upload(state_),
                       [done](std::exception_ptr, CommandResult) { done.open(); });
      });
    };
  }

  // Records every message the transfer reports, for the checks after it ends.
  std::shared_ptr<ObservedChannel> channel_ = std::make_shared<ObservedChannel>();
};

TEST_F(UploadTest, AFileGoesOutIn65536ByteChunksWithProgressThenFinished) {
  UnitSeen seen;
  LoopbackServer unit(unit_answering(seen));
  // 1,000,000 bytes in 65536-byte reads give 15 full chunks (983,040 bytes) and one of 16,960
  // bytes. That is 16 Progress messages plus Finished, 17 in all.
  auto result = upload(write_file("fw.raucb", 1'000'000), unit.url("/api/update"));
  ASSERT_TRUE(result) << result.error();
  // A successful command answers with JSON null.
  EXPECT_EQ(*result, nullptr);

  std::vector<std::uint64_t> expected;
  for (std::uint64_t sent = 65536; sent < 1'000'000; sent += 65536) expected.push_back(sent);
  expected.push_back(1'000'000);
  const auto messages = channel_->messages();
  EXPECT_EQ(sent_values(messages), expected);
  EXPECT_EQ(messages.front().dump(), R"({"event":"Progress","data":{"sent":65536,"total":1000000}})");
  EXPECT_EQ(messages.back().dump(), R"({"event":"Finished"})");
  EXPECT_EQ(messages.size(), 17u);

  EXPECT_EQ(seen.head.method, "POST");
  EXPECT_EQ(seen.head.target, "/api/update");
  // With the length declared up front, no Transfer-Encoding header goes out.
  EXPECT_EQ(update_headers(seen.head),
            (std::vector<std::string>{"Content-Type", "X-Bundle-Filename", "Content-Length"}));
  EXPECT_EQ(seen.head.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(seen.head.header("X-Bundle-Filename"), "fw.raucb");
  EXPECT_EQ(seen.head.header("Content-Length"), "1000000");
  EXPECT_EQ(seen.head.header("Authorization"), std::nullopt);
  EXPECT_EQ(seen.received, 1'000'000u);
  EXPECT_TRUE(seen.pattern_intact);
  // A finished transfer leaves no cancel token behind.
  EXPECT_FALSE(state_.cancel_token.has_value());
}

TEST_F(UploadTest, AnEmptyFileSendsLengthZeroAndOnlyFinished) {
  UnitSeen seen;
  // Any 2xx status counts as success, so 204 with no body finishes too.
  LoopbackServer unit(unit_answering(seen, 204, "No Content"));
  auto result = upload(write_file("empty.raucb", 0), unit.url());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(seen.head.header("Content-Length"), "0");
  const auto messages = channel_->messages();
  // An empty file yields only an empty read, which reports no Progress, so Finished is the only
  // message.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["event"], "Finished");
}

TEST_F(UploadTest, AUnitThatRefusesTheBundleGivesItsStatusAndBody) {
  struct Case {
    std::string reply;
    std::string message;
  };
  // The second case declares 40 body bytes but sends 2 and closes. An unreadable reply body counts
  // as empty, so the text after the colon is empty. The status phrase comes from the status code,
  // not the server's own reason phrase: 503 "Unavailable" reads as "Service Unavailable", and 599
  // as unknown.
  const Case cases[] = {
      {reply_head(409, "Conflict", {"Content-Length: 4"}) + "busy", "Server returned 409 Conflict: busy"},
      {reply_head(409, "Conflict", {"Content-Length: 40"}) + "bu", "Server returned 409 Conflict: "},
      {reply_head(503, "Unavailable", {"Content-Length: 4"}) + "down",
       "Server returned 503 Service Unavailable: down"},
      {reply_head(599, "Odd", {"Content-Length: 1"}) + "?", "Server returned 599 <unknown status code>: ?"},
  };
  const auto file = write_file("fw.raucb", 300'000);
  for (const auto& c : cases) {
    LoopbackServer unit([&](Connection& conn) {
      conn.read_head();
      // The unit reads the whole 300,000-byte body before refusing, so the refusal is the reply
      // the client reads.
      conn.discard(300'000);
      conn.write(c.reply);
    });
    auto result = upload(file, unit.url());
    EXPECT_EQ(result.error(), c.message);
  }
  EXPECT_FALSE(has_finished(channel_->messages()));
}

TEST_F(UploadTest, FileFailuresAreReportedByStep) {
  LoopbackServer unit([](Connection& c) {
    if (auto head = c.read_head()) c.drain();
  });
  EXPECT_EQ(upload(dir_ / "absent.raucb", unit.url()).error(),
            "Failed to open file: No such file or directory");
  // A directory opens and has a size, but reading it fails while streaming.
  std::filesystem::create_directories(dir_ / "folder" / "inner");
  EXPECT_EQ(upload(dir_ / "folder", unit.url()).error(),
            "Upload failed: request body failed: Is a directory");
}

TEST_F(UploadTest, AFileThatShrinksMidTransferFailsTheUpload) {
  LoopbackServer unit([](Connection& c) {
    if (auto head = c.read_head()) c.drain();
  });
  const auto file = write_file("fw.raucb", 8 << 20);
  // At the first Progress the 8 MiB file is cut to 1 MiB. Reads then reach end of file after
  // 1,048,576 of the 8,388,608 declared bytes.
  channel_->on_message = [file, once = std::make_shared<std::once_flag>()](const Json&) {
    std::call_once(*once, [&] { std::filesystem::resize_file(file, 1 << 20); });
  };
  EXPECT_EQ(upload(file, unit.url()).error(),
            "Upload failed: request body failed: the body ended after 1048576 of its 8388608 bytes");
}

TEST_F(UploadTest, AUnitThatDropsTheConnectionHalfWayFailsTheTransfer) {
  LoopbackServer unit([](Connection& c) {
    c.read_head();
    // The unit resets the connection after 200,000 body bytes, well before the 16 MiB body ends.
    c.discard(200'000);
    c.reset();
  });
  const auto file = write_file("fw.raucb", 16 << 20);
  auto uploaded = upload(file, unit.url());
  EXPECT_TRUE(uploaded.error().starts_with("Upload failed: ")) << uploaded.error();

  // The same dropping unit, reached by streaming, fails with the transfer wording instead of the
  // upload wording.
  LoopbackServer cdn(cdn_serving(16 << 20, {"Content-Length: " + std::to_string(16 << 20)}));
  auto streamed = stream(cdn.url(), unit.url());
  EXPECT_TRUE(streamed.error().starts_with("Transfer failed: ")) << streamed.error();
  EXPECT_FALSE(has_finished(channel_->messages()));
  EXPECT_FALSE(state_.cancel_token.has_value());
}

TEST_F(UploadTest, CancellingAFileUploadStopsItWithoutFinished) {
  // The unit takes a first part, then waits for the cancel before reading on:
  // the body sees the cancel at its next chunk, long before the file's end.
  Gate cancelled;
  LoopbackServer unit([cancelled](Connection& c) {
    c.read_head();
    c.discard(1 << 20);
    // The unit stops reading here, so the socket buffers fill and the body keeps being asked for
    // chunks only until the cancel lands.
    cancelled.wait();
    c.drain();
  });
  OpenOnExit release{cancelled};
  cancel_on_first_progress(cancelled);
  EXPECT_EQ(upload(write_file("fw.raucb", 64 << 20), unit.url()).error(), "Upload cancelled");
  EXPECT_FALSE(has_finished(channel_->messages()));
  // Progress stopped short of the full 64 MiB, so the cancel ended the body early.
  EXPECT_LT(sent_values(channel_->messages()).back(), 64u << 20);
  EXPECT_FALSE(state_.cancel_token.has_value());
  // With no transfer left running, a second cancel answers null as well.
  EXPECT_EQ(*await(cancel_firmware_upload(state_)), nullptr);  // nothing left to cancel
}

TEST_F(UploadTest, AnEndlessRefusalFromTheUnitIsCutAndTheConnectionDropped) {
  // The unit refuses at once and then sends error text for as long as anyone reads.
  Gate writer_stopped;
  LoopbackServer unit([writer_stopped](Connection& c) {
    c.read_head();
    c.write(reply_head(500, "Internal Server Error", {"Connection: close"}));
    // The unit writes 16 KiB blocks until a write fails, which happens only once the client has
    // closed the connection.
    const std::string block(16384, 'e');
    while (c.write(block)) {
    }
    writer_stopped.open();
  });
  auto result = upload(write_file("fw.raucb", 300'000), unit.url());
  const std::string prefix = "Server returned 500 Internal Server Error: ";
  // The client reads at most 65536 bytes of the refusal and then marks the text as cut.
  const std::string suffix = " (reply cut after 65536 bytes)";
  EXPECT_EQ(result.error(), prefix + std::string(65536, 'e') + suffix);
  // Opening writer_stopped shows the client dropped the connection instead of reading the endless
  // reply.
  EXPECT_TRUE(writer_stopped.wait_for(std::chrono::seconds(60))) << "the reply was still being read";
}

// A unit that takes the request head and the first `taken` body bytes, opens
// `reading_stopped`, and reads on (and answers 200) only once `resume` opens.
LoopbackServer::Handler unit_that_stops_reading(std::uint64_t taken, Gate reading_stopped, Gate resume) {
  return [=](Connection& c) {
    auto head = c.read_head();
    if (!head) return;
    // Without a Content-Length header the unit takes the body length as 0.
    const auto length = std::stoull(head->header("Content-Length").value_or("0"));
    const std::uint64_t got = c.discard(std::min<std::uint64_t>(taken, length));
    reading_stopped.open();
    resume.wait();
    // The unit answers 200 only if it has read the whole declared body.
    if (got + c.discard(length - got) == length) c.write(reply_head(200, "OK", {"Content-Length: 0"}));
  };
}

TEST_F(UploadTest, ACancelEndsATransferWhoseUnitStoppedReading) {
  // 64 << 20 is 64 MiB, large enough that the socket buffers cannot hold the body.
  constexpr std::uint64_t size = 64 << 20;
  LoopbackServer cdn(cdn_serving(size, {"Content-Length: " + std::to_string(size)}));
  const auto file = write_file("fw.raucb", size);
  struct Case {
    std::uint64_t unit_reads;  // body bytes the unit takes before it stops reading
    bool from_cdn;
    std::string message;
  };
  // Each case pairs how much the unit reads before stopping with the source and the expected
  // cancel wording. With unit_reads equal to size, the cancel arrives while the client waits for
  // the answer.
  const Case cases[] = {
      {256 << 10, false, "Upload cancelled"},
      {256 << 10, true, "Transfer cancelled"},
      // The whole body went out; the cancel comes before the unit's answer.
      {size, false, "Upload cancelled"},
      {size, true, "Transfer cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + " after " + std::to_string(c.unit_reads));
    Gate reading_stopped;
    Gate resume;
    LoopbackServer unit(unit_that_stops_reading(c.unit_reads, reading_stopped, resume));
    OpenOnExit release{resume};
    auto channel = std::make_shared<ObservedChannel>();
    auto transfer = c.from_cdn
                        ? start(stream_firmware_from_cdn(state_, cdn.url(), unit.url(), "fw", channel))
                        : start(upload_firmware(runtime_, state_, file.string(), unit.url(), "fw", channel));
    ASSERT_TRUE(reading_stopped.wait_for(std::chrono::seconds(60)));
    // Until the socket buffers are full the body is still asked for chunks, and
    // would see the cancel on its own: wait until no more chunks are taken.
    for (std::size_t sent = 0, quiet = 0; quiet < 3;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const auto now = sent_values(channel->messages());
      // quiet counts consecutive 200 ms polls in which the last sent value has not moved. Three in
      // a row, about 600 ms, count as stalled.
      quiet = !now.empty() && now.back() == sent ? quiet + 1 : 0;
      if (!now.empty()) sent = now.back();
    }
    // The cancel itself answers null at once, while the transfer ends on its own.
    EXPECT_EQ(*await(cancel_firmware_upload(state_)), nullptr);
    // Generous: only a transfer that waits for the unit misses it.
    ASSERT_EQ(transfer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    resume.open();  // a unit that answers success after all changes nothing
    EXPECT_EQ(transfer.get().error(), c.message);
    EXPECT_FALSE(has_finished(channel->messages()));
    EXPECT_FALSE(state_.cancel_token.has_value());
  }
}

// Line breaks or a NUL in the bundle name or in either URL must be refused before any connection
// is made.
TEST_F(UploadTest, NamesAndUrlsThatWouldBreakTheRequestHeadAreRefusedBeforeAnythingIsSent) {
  using namespace std::string_literals;
  UnitSeen seen;
  LoopbackServer unit(unit_answering(seen));
  LoopbackServer cdn(cdn_serving(1000, {"Content-Length: 1000"}));
  const auto file = write_file("fw.raucb", 1000);
  const std::string header_refused =
      "the X-Bundle-Filename header holds a line break or NUL character; nothing was sent";
  const std::string url_refused = "the URL holds a line break or NUL character; nothing was sent";
  struct Case {
    std::string filename;
    std::string unit_url;
    std::string cdn_url;
    std::string upload_message;
    std::string stream_message;
  };
  // The NUL case uses the s literal so the std::string keeps the byte after \0. The last case's
  // upload message is empty because the upload ignores the CDN URL and succeeds.
  const Case cases[] = {
      {"fw.raucb\r\nX-Injected: yes", unit.url(), cdn.url(), "Upload failed: " + header_refused,
       "Transfer failed: " + header_refused},
      {"fw\nX-Injected: yes", unit.url(), cdn.url(), "Upload failed: " + header_refused,
       "Transfer failed: " + header_refused},
      {"fw\0.raucb"s, unit.url(), cdn.url(), "Upload failed: " + header_refused,
       "Transfer failed: " + header_refused},
      {"fw", unit.url("/update\r\nX-Injected: yes"), cdn.url(), "Upload failed: " + url_refused,
       "Transfer failed: " + url_refused},
      {"fw", unit.url(), cdn.url("/fw\r\nX-Injected: yes"), "",
       "Failed to download firmware: " + url_refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream_message);
    auto uploaded = await(upload_firmware(runtime_, state_, file.string(), c.unit_url, c.filename, channel_));
    EXPECT_EQ(uploaded ? "" : uploaded.error(), c.upload_message);
    auto streamed = await(stream_firmware_from_cdn(state_, c.cdn_url, c.unit_url, c.filename, channel_));
    EXPECT_EQ(streamed ? "" : streamed.error(), c.stream_message);
  }
  // Only the one case with a clean name and unit URL reached the unit (by upload), and nothing reached the
  // CDN.
  EXPECT_EQ(unit.connections(), 1);
  EXPECT_EQ(cdn.connections(), 0);
}

// ---- streaming from the CDN -------------------------------------------------

TEST_F(UploadTest, TheDownloadIsForwardedWhileItArrives) {
  // 24 MiB, of which the CDN sends the first 4 MiB before waiting.
  constexpr std::uint64_t size = 24 << 20;
  Gate unit_has_first_part;
  UnitSeen seen;
  std::optional<kx4800::testing::RequestHead> cdn_request;
  LoopbackServer cdn([&](Connection& c) {
    cdn_request = c.read_head();
    c.write(reply_head(200, "OK", {"Content-Length: " + std::to_string(size)}));
    c.write_pattern(0, 4 << 20);
    // The rest only once the unit holds the first part: nothing waits for the whole bundle.
    if (unit_has_first_part.wait_for(std::chrono::seconds(120))) c.write_pattern(4 << 20, size - (4 << 20));
  });
  OpenOnExit open_gate{unit_has_first_part};
  LoopbackServer unit([&](Connection& c) {
    auto head = c.read_head();
    // The unit reads exactly the first 4 MiB before opening the gate. That can only happen if the
    // client forwards bytes before the download ends.
    auto first = c.read_exact(4 << 20);
    unit_has_first_part.open();
    auto rest = c.discard(size - first.size());
    std::lock_guard lock(seen.mutex);
    seen.head = *head;
    seen.received = first.size() + rest;
    // Only the first part is checked against the pattern; the rest is counted but discarded.
    for (std::size_t i = 0; i < first.size(); ++i)
      seen.pattern_intact =
          seen.pattern_intact && static_cast<unsigned char>(first[i]) == kx4800::testing::pattern_byte(i);
    c.write(reply_head(200, "OK", {"Content-Length: 0"}));
  });
  auto result = stream(cdn.url("/fw/bundle.raucb"), unit.url("/update"));
  ASSERT_TRUE(result) << result.error();
  // The download asks the CDN for an uncompressed body.
  EXPECT_EQ(cdn_request->header("Accept-Encoding"), "identity");
  EXPECT_EQ(update_headers(seen.head),
            (std::vector<std::string>{"Content-Type", "X-Bundle-Filename", "Content-Length"}));
  EXPECT_EQ(seen.head.header("Content-Length"), std::to_string(size));
  EXPECT_EQ(seen.received, size);
  EXPECT_TRUE(seen.pattern_intact);

  const auto messages = channel_->messages();
  const auto sent = sent_values(messages);
  ASSERT_FALSE(sent.empty());
  // Sent values must be strictly increasing: sorted with no repeats.
  EXPECT_TRUE(std::ranges::is_sorted(sent) && std::ranges::adjacent_find(sent) == sent.end());
  EXPECT_EQ(sent.back(), size);
  EXPECT_EQ(messages.back()["event"], "Finished");
  EXPECT_EQ(messages.front()["data"]["total"], size);
}

TEST_F(UploadTest, OnlyUncodedDownloadsAreForwarded) {
  // An empty expected message means success. The encoding check ignores case and accepts an empty
  // value. A list that names any other coding is refused, and a value with a control byte counts
  // as absent.
  const std::pair<std::string, std::string> cases[] = {
      {"Content-Encoding: IDENTITY", ""},
      {"Content-Encoding: ", ""},
      {"Content-Encoding: gzip", "CDN served compressed firmware (gzip); cannot stream"},
      {"Content-Encoding: identity, gzip", "CDN served compressed firmware (identity, gzip); cannot stream"},
      {"Content-Encoding: br\x01", ""},  // not text: counts as absent
  };
  for (const auto& [line, message] : cases) {
    UnitSeen seen;
    LoopbackServer unit(unit_answering(seen));
    LoopbackServer cdn(cdn_serving(5000, {"Content-Length: 5000", line}));
    auto result = stream(cdn.url(), unit.url());
    EXPECT_EQ(result ? "" : result.error(), message) << line;
    // A refused encoding stops the transfer before any byte reaches the unit.
    EXPECT_EQ(seen.received, message.empty() ? 5000u : 0u) << line;
  }
}

TEST_F(UploadTest, TheSizeComesFromContentLengthElseFromTheEtag) {
  // Content-Length wins over the ETag: the case with both sends 1000 bytes, not 255.
  const std::pair<std::vector<std::string>, std::optional<std::uint64_t>> cases[] = {
      {{"ETag: W/\"1a2b-5f3c\""}, 6699},
      {{"ETag: \"ff\""}, 255},
      {{"ETag: \"abc\""}, 2748},
      {{"Content-Length: 1000", "ETag: \"ff\""}, 1000},
      {{"ETag: -12"}, std::nullopt},
      {{"ETag: xyz"}, std::nullopt},
      {{"ETag: \"10000000000000000\""}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [lines, size] : cases) {
    UnitSeen seen;
    LoopbackServer unit(unit_answering(seen));
    // When no size can be found the CDN still serves 100 bytes; only the refusal is checked.
    LoopbackServer cdn(cdn_serving(size.value_or(100), lines));
    auto result = stream(cdn.url(), unit.url());
    if (size) {
      EXPECT_TRUE(result) << result.error();
      EXPECT_EQ(seen.head.header("Content-Length"), std::to_string(*size));
      EXPECT_EQ(seen.received, *size);
    } else {
      EXPECT_EQ(result.error(),
                "Could not determine firmware size from CDN response (no Content-Length or ETag)");
      // An unknown size fails before the unit is contacted.
      EXPECT_EQ(unit.connections(), 0);
    }
  }
}

TEST_F(UploadTest, DownloadFailuresAreReportedByStep) {
  UnitSeen seen;
  LoopbackServer unit(unit_answering(seen));
  LoopbackServer cdn([](Connection& c) {
    auto head = c.read_head();
    if (head->target == "/missing") {
      c.write(reply_head(404, "Not Found", {"Content-Length: 0"}));
      return;
    }
    c.write(reply_head(200, "OK", {"Content-Length: 1000000"}));
    // The CDN sends 300,000 of the declared 1,000,000 bytes and closes.
    c.write_pattern(0, 300'000);  // then the CDN goes away
  });
  EXPECT_EQ(stream(cdn.url("/missing"), unit.url()).error(),
            "CDN returned 404 Not Found for " + cdn.url("/missing"));
  // No server is expected on port 1, so connecting fails at the download step.
  auto refused = stream("http://127.0.0.1:1/fw.raucb", unit.url());
  EXPECT_TRUE(refused.error().starts_with("Failed to download firmware: ")) << refused.error();
  auto cut = stream(cdn.url("/cut"), unit.url());
  // A cut download shows up as a failure of the request body sent to the unit.
  EXPECT_TRUE(cut.error().starts_with("Transfer failed: request body failed: download failed: "))
      << cut.error();
  EXPECT_LT(seen.received, 1'000'000u);
  EXPECT_FALSE(has_finished(channel_->messages()));
}

TEST_F(UploadTest, CancellingWhileTheCdnStallsEndsTheTransfer) {
  Gate never;
  LoopbackServer cdn([&](Connection& c) {
    c.read_head();
    c.write(reply_head(200, "OK", {"Content-Length: 10000000"}));
    c.write_pattern(0, 100'000);
    // The CDN stalls after 100,000 bytes, so only the cancel can end the transfer.
    never.wait();
  });
  OpenOnExit release{never};
  LoopbackServer unit([](Connection& c) {
    if (auto head = c.read_head()) c.drain();
  });
  cancel_on_first_progress();
  EXPECT_EQ(stream(cdn.url(), unit.url()).error(), "Transfer cancelled");
  EXPECT_FALSE(has_finished(channel_->messages()));
  EXPECT_FALSE(state_.cancel_token.has_value());
}

TEST_F(UploadTest, ASecondTransferTakesOverTheCancelSlot) {
  // Each CDN sends a first part, then waits for its gate.
  Gate first_gate;
  Gate second_gate;
  // Each CDN sends 100,000 of 200,000 bytes and then waits for its gate.
  auto stalling_cdn = [](Gate gate) {
    return [gate](Connection& c) {
      c.read_head();
      c.write(reply_head(200, "OK", {"Content-Length: 200000"}));
      c.write_pattern(0, 100'000);
      gate.wait();
      c.write_pattern(100'000, 100'000);
    };
  };
  LoopbackServer first_cdn(stalling_cdn(first_gate));
  LoopbackServer second_cdn(stalling_cdn(second_gate));
  OpenOnExit release_first{first_gate};
  OpenOnExit release_second{second_gate};
  UnitSeen first_seen;
  UnitSeen second_seen;
  LoopbackServer first_unit(unit_answering(first_seen));
  LoopbackServer second_unit(unit_answering(second_seen));

  auto first_channel = std::make_shared<ObservedChannel>();
  auto second_channel = std::make_shared<ObservedChannel>();
  Gate first_started;
  Gate second_started;
  // Each gate opens at its transfer's first message, proving the transfer has started.
  first_channel->on_message = [first_started](const Json&) { first_started.open(); };
  second_channel->on_message = [second_started](const Json&) { second_started.open(); };

  auto first = start(stream_firmware_from_cdn(state_, first_cdn.url(), first_unit.url(), "a", first_channel));
  ASSERT_TRUE(first_started.wait_for(std::chrono::seconds(120)));
  auto second =
      start(stream_firmware_from_cdn(state_, second_cdn.url(), second_unit.url(), "b", second_channel));
  ASSERT_TRUE(second_started.wait_for(std::chrono::seconds(120)));

  // Releasing only the first CDN lets the first transfer finish while the second still stalls.
  first_gate.open();
  auto first_result = first.get();
  ASSERT_TRUE(first_result) << first_result.error();  // the second start did not cancel it
  EXPECT_TRUE(has_finished(first_channel->messages()));
  // The first transfer ending does not clear the slot, which still holds the second transfer's
  // token.
  EXPECT_TRUE(state_.cancel_token.has_value());  // the second's token stayed

  // The cancel reaches the second transfer through the token left in the slot.
  EXPECT_EQ(*await(cancel_firmware_upload(state_)), nullptr);
  EXPECT_EQ(second.get().error(), "Transfer cancelled");
  EXPECT_FALSE(has_finished(second_channel->messages()));
}

TEST_F(UploadTest, CancelWithNothingRunningAnswersNull) {
  // Cancelling twice with nothing running answers null both times.
  EXPECT_EQ(*await(cancel_firmware_upload(state_)), nullptr);
  EXPECT_EQ(*await(cancel_firmware_upload(state_)), nullptr);
}

}  // namespace
}  // namespace kx4800::core::testing
