// The firmware rows of the command table reach these commands with the page's arguments.
#include <future>

#include "commands/command_dispatcher_factory.hpp"
#include "common/testing/fake_app_handle.hpp"
#include "fixtures.hpp"

namespace kx4800::core::testing {
namespace {

using kx4800::testing::Connection;
using kx4800::testing::LoopbackServer;
using kx4800::testing::reply_head;

// Runs the firmware commands through the real command dispatcher, reusing FirmwareTest's runtime_
// and token slot.
class CommandBindingTest : public FirmwareTest {
 protected:
  // Dispatches by name and blocks on a promise that the reply callback fulfils. The callback
  // shares the promise's ownership. After 120 s the call returns "no answer" instead of hanging
  // the test.
  CommandResult call(std::string_view name, const Json& args) {
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto answered = answer->get_future();
    EXPECT_TRUE(
        dispatcher_->dispatch(name, args, [answer](CommandResult r) { answer->set_value(std::move(r)); }));
    if (answered.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
      return std::unexpected(std::string("no answer"));
    return answered.get();
  }

  FakeAppHandle app_;
  Kx4800DevicesState devices_;
  InstrumentState instruments_;
  // Built in the initializer from members declared above it (app_, devices_, instruments_) and
  // from the base's runtime_ and state_, so those must already exist.
  std::unique_ptr<CommandDispatcher> dispatcher_ =
      make_command_dispatcher({app_, runtime_, devices_, state_, instruments_});
};

TEST_F(CommandBindingTest, TheFourFirmwareCommandsAnswerThroughTheDispatcher) {
  UnitSeen seen;
  LoopbackServer unit(unit_answering(seen));
  // Serves the manifest at /manifest.json and 3000 pattern bytes with a matching Content-Length
  // for any other target.
  LoopbackServer cdn([](Connection& c) {
    auto head = c.read_head();
    if (head->target == "/manifest.json") {
      const std::string manifest = R"({"version":"2.0.0","notes":"n","pub_date":"d","url":"u"})";
      c.write(reply_head(200, "OK", {"Content-Length: " + std::to_string(manifest.size())}) + manifest);
    } else {
      c.write(reply_head(200, "OK", {"Content-Length: 3000"}));
      c.write_pattern(0, 3000);
    }
  });

  auto manifest = call("fetch_server_firmware_manifest", {{"url", cdn.url("/manifest.json")}});
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ((*manifest)["version"], "2.0.0");

  auto file_channel = app_.open_channel(7);
  // The onProgress value names the channel opened above with 7; its last message must be Finished.
  auto uploaded = call("upload_firmware", {{"filePath", write_file("a.raucb", 5000).string()},
                                           {"url", unit.url("/update")},
                                           {"filename", "a.raucb"},
                                           {"onProgress", "__CHANNEL__:7"}});
  ASSERT_TRUE(uploaded) << uploaded.error();
  EXPECT_EQ(seen.head.header("X-Bundle-Filename"), "a.raucb");
  EXPECT_EQ(file_channel->messages().back()["event"], "Finished");

  auto cdn_channel = app_.open_channel(8);
  auto streamed = call("stream_firmware_from_cdn", {{"cdnUrl", cdn.url("/b.raucb")},
                                                    {"deviceUrl", unit.url("/update")},
                                                    {"filename", "b.raucb"},
                                                    {"onProgress", "__CHANNEL__:8"}});
  ASSERT_TRUE(streamed) << streamed.error();
  // The unit received exactly the 3000 bytes the CDN served, with the size taken from
  // Content-Length.
  EXPECT_EQ(seen.received, 3000u);
  EXPECT_EQ(cdn_channel->messages().back()["event"], "Finished");

  // Both transfers have ended by now; the cancel still answers null.
  EXPECT_EQ(*call("cancel_firmware_upload", Json::object()), nullptr);
}

}  // namespace
}  // namespace kx4800::core::testing
