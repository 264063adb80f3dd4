/*
 * Tests the updater against a loopback HTTP server whose answers are set per request path. Each
 * fixture has a temporary folder holding a fake installed program and a 200,012-byte package,
 * signed with a throwaway minisign key. Coroutines run on the fixture's runtime and are awaited
 * from the test thread. The tests cover which versions are offered, why a check fails, installing
 * both signature forms with and without an announced size, every refusal leaving the program
 * untouched, download and install as separate steps, and an unwritable program folder.
 */
#include "update/updater.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <map>

#include "common/testing/fake_app_handle.hpp"
#include "kx4800/platform/runtime/runtime.hpp"
#include "loopback_server.hpp"
#include "signed_package.hpp"

namespace kx4800::core {
namespace {

using kx4800::testing::Connection;
using kx4800::testing::LoopbackServer;
using kx4800::testing::reply_head;
using testing::read_file;
using testing::RecordingChannel;
using testing::TempDir;
using testing::write_file;

// One answer of the test server, by request path.
struct Answer {
  // The HTTP status sent back. Answers built as {status, body} get the flags' defaults: a full
  // body with Content-Length.
  int status = 200;
  std::string body;
  bool chunked = false;    // no Content-Length: the size is not announced
  bool cut_short = false;  // announces the whole body, sends half and drops the connection
};

// Member order matters here. dir_ comes before program_, whose initializer uses it. mutex_ and
// answers_ come before server_, whose handler reads them.
class UpdaterTest : public ::testing::Test {
 protected:
  // The program starts as executable text "old program", so a test can tell whether it was
  // replaced and whether mode 0755 survived. The package is 12 + 200,000 = 200,012 bytes, which is
  // large enough to arrive in several chunks.
  UpdaterTest() {
    write_file(program_, "old program");
    ::chmod(program_.c_str(), 0755);
    package_ = "new program " + std::string(200'000, 'n');
    write_file(dir_.path() / "package", package_);
  }
  // The runtime is shut down in the destructor body, before any member is destroyed, so no
  // coroutine outlives the server, key or folder it uses.
  ~UpdaterTest() override { runtime_.shutdown(); }

  // handle reads answers_ under the same mutex while serving connections, so changing an answer
  // between cases needs the lock.
  void serve(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }

  // A description of `version` whose package is the signed `package_`.
  std::string description(std::string_view version, const std::string& signature,
                          const std::string& extra = "") {
    // The package URL points at this fixture's server, so a download is served from
    // answers_["/package"].
    Json json = {
        {"version", version},
        {"notes", "Fixes"},
        {"pub_date", "2026-01-05T10:00:00Z"},
        {"platforms", {{"linux-x86_64", {{"url", server_.url("/package")}, {"signature", signature}}}}}};
    auto text = json.dump();
    // json.dump() ends in the object's closing brace, so inserting before its last character adds
    // `extra` as further members. For example, extra `"x":1` gives `...,"x":1}`.
    if (!extra.empty()) text.insert(text.size() - 1, "," + extra);
    return text;
  }

  // The signature of `package_` as the packaging script makes it for `version`.
  std::string signed_as(std::string_view version, bool legacy = false,
                        std::string_view platform = "linux-x86_64") const {
    // This signs with the trusted comment the updater expects, such as "kx4800-interface 0.6.0
    // linux-x86_64". Other versions or platforms give the mismatched comments used by the refusal
    // cases.
    return key_.sign(dir_.path() / "package", legacy,
                     fmt::format("kx4800-interface {} {}", version, platform));
  }

  Updater updater(std::string version = "0.5.1") {
    // The 4096-byte description limit is what the "too large" check case exceeds with its 5000
    // bytes.
    return Updater(UpdaterOptions{.endpoint = server_.url("/latest.json"),
                                  .public_key = key_.setting(),
                                  .current_version = std::move(version),
                                  .program = program_,
                                  .description_limit = 4096});
  }

  template <typename T>
  T await(asio::awaitable<T> work) {
    // The coroutine runs on the runtime's io context, and get() blocks the test thread until it
    // finishes. A coroutine that throws rethrows here.
    return asio::co_spawn(runtime_.io(), std::move(work), asio::use_future).get();
  }

  // The names are sorted so the test can compare them with an exact list. Anything beyond the
  // program and the package, such as a leftover replacement file, makes that comparison fail.
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
  }

  void handle(Connection& connection) {
    auto head = connection.read_head();
    if (!head) return;
    // A path with no served answer gets 404 "not here". This is how the unwritable-folder test
    // would see a download attempt of "/package".
    Answer answer{404, "not here"};
    {
      std::lock_guard lock(mutex_);
      if (auto found = answers_.find(head->target); found != answers_.end()) answer = found->second;
    }
    if (answer.chunked) {
      std::string chunks;
      // Pieces are at most 50,000 bytes. The 200,012-byte package goes out as four full pieces and
      // one of 12 bytes, each preceded by its size in hex, followed by the zero-size terminator.
      for (std::size_t at = 0; at < answer.body.size(); at += 50'000) {
        auto piece = answer.body.substr(at, 50'000);
        chunks += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
      }
      connection.write(reply_head(answer.status, "X", {"Transfer-Encoding: chunked"}) + chunks + "0\r\n\r\n");
      return;
    }
    const auto head_text =
        reply_head(answer.status, "X", {"Content-Length: " + std::to_string(answer.body.size())});
    if (answer.cut_short) {
      // The full Content-Length is announced but only half the body is sent before the reset, so
      // the client sees the body end early instead of a clean end.
      connection.write(head_text + answer.body.substr(0, answer.body.size() / 2));
      connection.reset();
      return;
    }
    connection.write(head_text + answer.body);
  }

  TempDir dir_;
  std::filesystem::path program_ = dir_.path() / "kx4800-interface";
  testing::MinisignKey key_;
  std::string package_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  LoopbackServer server_{[this](Connection& connection) { handle(connection); }};
  platform::runtime::Runtime runtime_{2, 1};
};

TEST_F(UpdaterTest, OffersOnlyANewerVersionWithAPackageForThisPlatform) {
  struct Case {
    std::string description;
    bool offered;
  };
  // The signature is never verified by check(), so minisign's default trusted comment is enough
  // for these cases.
  const auto signature = key_.sign(dir_.path() / "package");
  // 0.5.2-rc.1 is offered because it is above 0.5.1. Build metadata (+build.7) does not make 0.5.1
  // newer, and 0.5.1-rc.1 ranks below 0.5.1. The last case lists no linux-x86_64 entry.
  const std::vector<Case> cases{
      {description("0.6.0", signature), true},
      {description("0.5.2-rc.1", signature), true},
      {description("0.5.1", signature), false},
      {description("0.5.1+build.7", signature), false},
      {description("0.4.9", signature), false},
      {description("0.5.1-rc.1", signature), false},
      {R"({"version": "9.0.0", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    serve("/latest.json", {200, c.description});
    auto subject = updater();
    auto offer = await(subject.check());
    ASSERT_TRUE(offer) << offer.error();
    if (!c.offered) {
      // A version that is not newer, or a description with no package here, still counts as a
      // successful check whose result is JSON null.
      EXPECT_TRUE(offer->is_null());
      continue;
    }
    EXPECT_EQ((*offer)["currentVersion"], "0.5.1");
    EXPECT_EQ((*offer)["body"], "Fixes");
    EXPECT_EQ((*offer)["date"], "2026-01-05T10:00:00Z");
    // rawJson holds the parsed description itself, not its text, so it is compared with
    // Json::parse of the served body.
    EXPECT_EQ((*offer)["rawJson"], Json::parse(c.description));
  }
}

TEST_F(UpdaterTest, ACheckThatFailsSaysWhy) {
  struct Case {
    const char* name;
    std::optional<Answer> answer;  // none: nothing listens
    std::string error;
  };
  const std::vector<Case> cases{
      {"endpoint error", Answer{503, "busy"},
       server_.url("/latest.json") + " answered 503 Service Unavailable"},
      {"not JSON", Answer{200, "<html>"}, "the update description is not valid: not valid JSON"},
      {"no version", Answer{200, "{}"},
       "the update description is not valid: `version` is missing or not a string"},
      {"too large", Answer{200, std::string(5000, ' ')}, "the update description is larger than 4096 bytes"},
      {"cut short", Answer{200, std::string(3000, ' '), false, true},
       "reading " + server_.url("/latest.json") + " failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve("/latest.json", *c.answer);
    auto subject = updater();
    auto offer = await(subject.check());
    ASSERT_FALSE(offer);
    EXPECT_TRUE(offer.error().starts_with(c.error)) << offer.error();
  }

  // This updater points at port 1 on loopback, where the test expects the connection to fail. The
  // failure then surfaces as a request error rather than a status or body error.
  auto unreachable = Updater(UpdaterOptions{.endpoint = "http://127.0.0.1:1/latest.json",
                                            .public_key = key_.setting(),
                                            .current_version = "0.5.1",
                                            .program = program_});
  auto offer = await(unreachable.check());
  ASSERT_FALSE(offer);
  EXPECT_TRUE(offer.error().starts_with("request to http://127.0.0.1:1/latest.json failed: "))
      << offer.error();
}

TEST_F(UpdaterTest, InstallsASignedPackageInBothFormsReportingEachChunk) {
  // Every combination of signature form and transfer style is tried. The program is reset to "old
  // program" each round, because the previous round replaced it.
  for (bool legacy : {false, true}) {
    for (bool announced : {true, false}) {
      SCOPED_TRACE(std::string(legacy ? "legacy" : "pre-hashed") +
                   (announced ? ", size announced" : ", chunked"));
      write_file(program_, "old program");
      serve("/latest.json", {200, description("0.6.0", signed_as("0.6.0", legacy))});
      serve("/package", {200, package_, !announced});
      auto subject = updater();
      // check() must succeed first, because it is what records the package that
      // download_and_install then fetches.
      ASSERT_TRUE(await(subject.check()));
      auto events = std::make_shared<RecordingChannel>();
      auto installed = await(subject.download_and_install(events));
      ASSERT_TRUE(installed) << installed.error();
      EXPECT_EQ(read_file(program_), package_);
      struct stat info {};
      ::stat(program_.c_str(), &info);
      // The replaced program keeps its executable mode 0755, and the folder listing shows no
      // replacement file left behind.
      EXPECT_EQ(info.st_mode & 0777, 0755u);
      EXPECT_EQ(folder_names(), (std::vector<std::string>{"kx4800-interface", "package"}));

      const auto messages = events->messages();
      ASSERT_GE(messages.size(), 3u);
      EXPECT_EQ(messages.front()["event"], "Started");
      if (announced)
        EXPECT_EQ(messages.front()["data"]["contentLength"], package_.size());
      else
        EXPECT_FALSE(messages.front()["data"].contains("contentLength"));
      EXPECT_EQ(messages.back(), (Json{{"event", "Finished"}}));
      std::uint64_t received = 0;
      // Every message between Started and Finished must be a Progress event, and their chunkLength
      // values must add up to exactly the package size.
      for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i]["event"], "Progress");
        received += messages[i]["data"]["chunkLength"].get<std::uint64_t>();
      }
      EXPECT_EQ(received, package_.size());
    }
  }
}

TEST_F(UpdaterTest, ARefusedPackageLeavesTheProgramAsItWas) {
  testing::MinisignKey other;
  std::string altered = package_;
  // Changing one byte keeps the length but breaks the signature. The truncated case instead keeps
  // only the first 1000 bytes.
  altered[1000] = 'X';
  struct Case {
    const char* name;
    std::string signature;
    Answer package;
    std::string error;
  };
  const auto signature = signed_as("0.6.0");
  // This is the end of each trusted-comment refusal, which follows the comment the package was
  // actually signed with.
  const std::string not_offered = "\", not as version 0.6.0 for linux-x86_64";
  // The first five cases are refused before downloading, because the trusted comment does not name
  // 0.6.0 for linux-x86_64. The other key and "hello" are also refused before downloading. The
  // altered and truncated packages fail only after the whole body is checked. The last two are
  // download failures.
  const std::vector<Case> cases{
      {"signed as an older version",
       signed_as("0.5.0"),
       {200, package_},
       "Update refused: the package is signed as \"kx4800-interface 0.5.0 linux-x86_64" + not_offered},
      {"signed as an older version (legacy)",
       signed_as("0.5.0", true),
       {200, package_},
       "Update refused: the package is signed as \"kx4800-interface 0.5.0 linux-x86_64" + not_offered},
      {"signed as a pre-release of the offered version",
       signed_as("0.6.0-rc.1"),
       {200, package_},
       "Update refused: the package is signed as \"kx4800-interface 0.6.0-rc.1 linux-x86_64" + not_offered},
      {"signed for another platform",
       signed_as("0.6.0", false, "windows-x86_64"),
       {200, package_},
       "Update refused: the package is signed as \"kx4800-interface 0.6.0 windows-x86_64" + not_offered},
      {"minisign's own trusted comment",
       key_.sign(dir_.path() / "package"),
       {200, package_},
       "Update refused: the package is signed as \"timestamp:"},
      {"other key",
       other.sign(dir_.path() / "package"),
       {200, package_},
       "Update refused: the package is signed with another key"},
      {"altered byte", signature, {200, altered}, "Update refused: the package does not match its signature"},
      {"truncated",
       signature,
       {200, package_.substr(0, 1000)},
       "Update refused: the package does not match its signature"},
      {"cut short", signature, {200, package_, false, true}, "Failed to download update: "},
      {"not found",
       signature,
       {404, "gone"},
       "Failed to download update: " + server_.url("/package") + " answered 404 Not Found"},
      {"not a signature",
       "hello",
       {200, package_},
       "Update refused: the signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve("/latest.json", {200, description("0.6.0", c.signature)});
    serve("/package", c.package);
    auto subject = updater();
    ASSERT_TRUE(await(subject.check()));
    auto events = std::make_shared<RecordingChannel>();
    auto installed = await(subject.download_and_install(events));
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    // After any refusal or failure, the program is unchanged, no extra file remains beside it, and
    // no Finished event was sent.
    EXPECT_EQ(read_file(program_), "old program");
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"kx4800-interface", "package"}));
    for (const auto& message : events->messages()) EXPECT_NE(message["event"], "Finished");
  }
}

TEST_F(UpdaterTest, DownloadAndInstallAreSeparateSteps) {
  serve("/latest.json", {200, description("0.6.0", signed_as("0.6.0"))});
  serve("/package", {200, package_});
  auto subject = updater();
  auto events = std::make_shared<RecordingChannel>();
  // Without a prior check there is no offer, and without a download there is nothing to install.
  // Both are refused with their own messages.
  auto early = await(subject.download(events));
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "There is no update to download: check for updates first");
  EXPECT_EQ(subject.install().error(), "There is no downloaded update to install");

  ASSERT_TRUE(await(subject.check()));
  ASSERT_TRUE(await(subject.download(events)));
  // download leaves the verified package waiting, and only install replaces the program with it.
  EXPECT_EQ(read_file(program_), "old program") << "a download alone installs nothing";
  auto installed = subject.install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(program_), package_);
}

TEST_F(UpdaterTest, AProgramFolderThatCannotBeWrittenIsRefusedBeforeDownloading) {
  serve("/latest.json", {200, description("0.6.0", signed_as("0.6.0"))});
  // The program path is in /sys. In this test no answer is served for "/package", so reaching the
  // download would give a 404 message instead of the expected one. This shows the folder is
  // refused before any request for the package.
  auto subject = Updater(UpdaterOptions{.endpoint = server_.url("/latest.json"),
                                        .public_key = key_.setting(),
                                        .current_version = "0.5.1",
                                        .program = "/sys/kx4800-interface"});
  ASSERT_TRUE(await(subject.check()));
  auto installed = await(subject.download_and_install(std::make_shared<RecordingChannel>()));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Failed to install update: Cannot write to /sys: Permission denied");
}

}  // namespace
}  // namespace kx4800::core
