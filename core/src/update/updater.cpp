/*
 * Implements the updater's three steps. check fetches and size-limits the description, then
 * records this platform's package when its version is newer. download verifies the key, signature
 * and trusted comment before fetching. It then streams the package into a replacement file beside
 * the program, feeding each chunk to the signature check and sending progress events, and keeps
 * the verified file. install swaps that file in for the program. mutex_ guards the offer, the kept
 * download and a busy flag that allows one download at a time. Each step fails with a message if
 * the previous step left nothing.
 */
#include "update/updater.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "common/log.hpp"
#include "kx4800/platform/http/client.hpp"
#include "update/minisign.hpp"

namespace kx4800::core {
namespace {

using platform::files::ReplacementFile;
using platform::http::Client;
using platform::http::Request;

std::filesystem::path folder_of(const std::filesystem::path& file) {
  // A bare file name like "kx4800-interface" gives ".", so an error message always names a folder.
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

bool is_success(int status) { return status >= 200 && status <= 299; }

// This builds {"event": name} plus "data" when given, so Finished is just {"event":"Finished"}.
Json event(std::string_view name, std::optional<Json> data = std::nullopt) {
  Json message = Json::object();
  message["event"] = std::string(name);
  if (data) message["data"] = std::move(*data);
  return message;
}

// Clears the updater's busy flag when a download ends, however it ends.
class BusyGuard {
 public:
  BusyGuard(std::mutex& mutex, bool& busy) : mutex_(mutex), busy_(busy) {}
  // The destructor takes the mutex itself, so it must run after any lock on the same mutex has
  // been released.
  ~BusyGuard() {
    std::lock_guard lock(mutex_);
    busy_ = false;
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  std::mutex& mutex_;
  bool& busy_;
};

}  // namespace

asio::awaitable<std::expected<Json, std::string>> Updater::check() {
  const auto current = parse_semantic_version(options_.current_version);
  // An unparsable own version fails the check before any request is made.
  if (!current) co_return std::unexpected("the program's own version " + current.error());

  Client client;
  Request request("GET", options_.endpoint);
  request.add_header("Accept", "application/json");
  request.set_time_limit(options_.check_time_limit);
  auto reply = co_await client.send(std::move(request));
  if (!reply)
    co_return std::unexpected(
        fmt::format("request to {} failed: {}", options_.endpoint, reply.error().message));
  if (!is_success(reply->status()))
    co_return std::unexpected(
        fmt::format("{} answered {}", options_.endpoint, platform::http::status_text(reply->status())));

  std::string text;
  for (;;) {
    auto chunk = co_await reply->next_chunk();
    if (!chunk)
      co_return std::unexpected(
          fmt::format("reading {} failed: {}", options_.endpoint, chunk.error().message));
    // An empty chunk marks the end of the body.
    if (chunk->empty()) break;
    // The size is checked before appending, and the rest of the reply is abandoned. With a
    // 4096-byte limit, a 5000-byte body fails once the total would pass 4096.
    if (text.size() + chunk->size() > options_.description_limit) {
      reply->abandon();
      co_return std::unexpected(
          fmt::format("the update description is larger than {} bytes", options_.description_limit));
    }
    text.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
  }

  auto description = parse_update_description(text);
  if (!description) co_return std::unexpected("the update description is not valid: " + description.error());
  // A description that is not newer, or has no package here, yields JSON null, and any offer
  // recorded by an earlier check is left in place.
  if (!description->package || description->version <= *current) co_return Json(nullptr);
  {
    std::lock_guard lock(mutex_);
    offered_ = description->package;
  }
  co_return offer_json(*description, options_.current_version);
}

asio::awaitable<std::expected<ReplacementFile, std::string>> Updater::fetch_package(UpdatePackage package,
                                                                                    ProgressChannel& events) {
  // Key, signature and the version it was signed as are checked before a
  // byte is downloaded.
  auto key = parse_public_key_setting(options_.public_key);
  if (!key) co_return std::unexpected("Update refused: " + key.error());
  auto signature = parse_signature(package.signature);
  if (!signature) co_return std::unexpected("Update refused: " + signature.error());
  // The trusted comment is copied here because the signature is moved into the check on the next
  // line.
  const auto signed_as = signature->trusted_comment;
  auto check = SignatureCheck::start(*key, std::move(*signature));
  if (!check) co_return std::unexpected("Update refused: " + check.error());
  // Without this an altered description could offer an older package the key
  // once signed under a newer version number.
  if (signed_as != package_comment(package.version))
    co_return std::unexpected(
        fmt::format("Update refused: the package is signed as \"{}\", not as version {} for {}", signed_as,
                    package.version, kUpdatePlatform));

  // The replacement file is created before the request, so an unwritable program folder is
  // reported without downloading. It is created with mode 0755, which the installed program then
  // has.
  auto file = ReplacementFile::create_beside(options_.program, 0755);
  if (!file)
    co_return std::unexpected(fmt::format("Failed to install update: Cannot write to {}: {}",
                                          folder_of(options_.program).string(), file.error().message()));

  Client client;
  Request request("GET", package.url);
  // This asks for the body without content encoding, so the bytes verified and written are the
  // package itself.
  request.add_header("Accept-Encoding", "identity");
  request.set_stall_limit(options_.download_stall_limit);
  auto reply = co_await client.send(std::move(request));
  if (!reply) co_return std::unexpected("Failed to download update: " + reply.error().message);
  if (!is_success(reply->status()))
    co_return std::unexpected(fmt::format("Failed to download update: {} answered {}", package.url,
                                          platform::http::status_text(reply->status())));
  const auto length = reply->content_length();
  // An announced size over the limit is refused before Started is sent. The per-chunk total below
  // covers replies that announce no size.
  if (length && *length > options_.package_limit) {
    reply->abandon();
    co_return std::unexpected(fmt::format("Failed to download update: the package is larger than {} bytes",
                                          options_.package_limit));
  }
  events.send(event("Started", length ? Json{{"contentLength", *length}} : Json::object()));

  std::uint64_t received = 0;
  for (;;) {
    auto chunk = co_await reply->next_chunk();
    if (!chunk) co_return std::unexpected("Failed to download update: " + chunk.error().message);
    if (chunk->empty()) break;
    received += chunk->size();
    if (received > options_.package_limit) {
      reply->abandon();
      co_return std::unexpected(fmt::format("Failed to download update: the package is larger than {} bytes",
                                            options_.package_limit));
    }
    // Each chunk goes both to the signature check and to the file, so the file holds exactly the
    // bytes that were verified.
    check->update(*chunk);
    if (auto written = file->write(*chunk); !written)
      co_return std::unexpected(fmt::format("Failed to install update: Cannot write {}: {}",
                                            file->temporary_path().string(), written.error().message()));
    events.send(event("Progress", Json{{"chunkLength", chunk->size()}}));
  }

  std::expected<void, std::string> verdict;
  // When the check needs the whole package, it is read back from the temporary file after the
  // download finishes.
  if (check->needs_whole_package()) {
    auto read =
        file->with_contents([&](std::span<const unsigned char> whole) { verdict = check->finish(whole); });
    if (!read)
      co_return std::unexpected(fmt::format("Failed to install update: Cannot read {}: {}",
                                            file->temporary_path().string(), read.error().message()));
  } else {
    verdict = check->finish();
  }
  // On any refusal the replacement file is dropped without replacing the program, and the tests
  // expect no file left beside it afterwards. Finished is sent only after a passing verdict.
  if (!verdict) co_return std::unexpected("Update refused: " + verdict.error());
  events.send(event("Finished"));
  co_return std::move(*file);
}

asio::awaitable<std::expected<void, std::string>> Updater::download(std::shared_ptr<ProgressChannel> events) {
  std::optional<UpdatePackage> package;
  {
    std::lock_guard lock(mutex_);
    // A second download while one is running is refused, and the running download's busy flag is
    // cleared by its BusyGuard.
    if (busy_) co_return std::unexpected(std::string("An update is already being downloaded"));
    if (!offered_)
      co_return std::unexpected(std::string("There is no update to download: check for updates first"));
    busy_ = true;
    package = offered_;
    // Any earlier download is discarded first, so a failed download leaves nothing to install. The
    // offer itself is kept, so the download can be retried.
    downloaded_.reset();
  }
  BusyGuard guard(mutex_, busy_);
  core_log()->info("downloading update from {}", package->url);
  auto file = co_await fetch_package(std::move(*package), *events);
  if (!file) co_return std::unexpected(std::move(file.error()));
  // This lock is declared after the guard, so it is released before the guard's destructor takes
  // the mutex again. With the order reversed, that std::mutex would be locked twice by the same
  // thread.
  std::lock_guard lock(mutex_);
  downloaded_.emplace(std::move(*file));
  co_return std::expected<void, std::string>{};
}

std::expected<void, std::string> Updater::install() {
  std::lock_guard lock(mutex_);
  if (!downloaded_) return std::unexpected(std::string("There is no downloaded update to install"));
  // The file is taken out and downloaded_ is cleared before replacing, so whether the replacement
  // succeeds or fails, a second install finds nothing to install.
  auto file = std::move(*downloaded_);
  downloaded_.reset();
  if (auto replaced = file.replace_target(); !replaced)
    return std::unexpected(fmt::format("Failed to install update: Cannot replace {}: {}",
                                       options_.program.string(), replaced.error().message()));
  core_log()->info("update installed at {}", options_.program.string());
  return {};
}

asio::awaitable<std::expected<void, std::string>> Updater::download_and_install(
    std::shared_ptr<ProgressChannel> events) {
  if (auto downloaded = co_await download(std::move(events)); !downloaded)
    co_return std::unexpected(std::move(downloaded.error()));
  // install runs only after a successful download, and its result is returned as is.
  co_return install();
}

}  // namespace kx4800::core
