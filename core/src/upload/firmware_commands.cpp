/*
 * Implements the firmware commands: fetching and parsing the server manifest, uploading a local
 * file, streaming a bundle from the CDN, and cancelling a transfer. The two transfers go through
 * run_transfer, which shares FirmwareUploadState's token slot so cancel_firmware_upload reaches
 * the transfer that started last. Every command resolves to JSON on success or to error text.
 */
#include "upload/firmware_commands.hpp"

#include <fmt/format.h>

#include "kx4800/platform/http/client.hpp"
#include "upload/server_manifest.hpp"
#include "upload/stream_from_cdn.hpp"
#include "upload/upload_from_file.hpp"

namespace kx4800::core {

namespace {

using platform::runtime::CancellationToken;

// A real manifest is a few hundred bytes; anything far longer is not one.
constexpr std::size_t kManifestLimit = 64 * 1024;

// Stores the transfer's token for cancel_firmware_upload, runs the worker and
// clears the slot unless a later transfer took it over meanwhile.
template <typename Worker>
asio::awaitable<CommandResult> run_transfer(FirmwareUploadState& state, Worker worker) {
  // A fresh token for each transfer. Storing it replaces any older transfer's token, which stays
  // uncancelled.
  CancellationToken token;
  state.replace(token);
  auto result = co_await worker(token);
  // Runs after success and failure alike. If a later transfer has stored its own token meanwhile,
  // the slot is left alone, so an older transfer finishing late cannot erase it.
  state.clear_if_holding(token);
  if (!result) co_return std::unexpected(std::move(result.error()));
  co_return Json(nullptr);
}

}  // namespace

asio::awaitable<CommandResult> fetch_server_firmware_manifest(std::string url) {
  platform::http::Client client;
  auto reply = co_await client.send(platform::http::Request("GET", url));
  // Each failing step gets its own prefix (fetch, status, read, parse); the manifest tests match
  // these texts.
  if (!reply) co_return std::unexpected("Failed to fetch manifest: " + reply.error().message);
  if (reply->status() < 200 || reply->status() > 299)
    co_return std::unexpected("Manifest request returned " + platform::http::status_text(reply->status()));
  // At most kManifestLimit bytes are read. `cut` marks a body that had more, so a 65537-byte
  // manifest is refused rather than parsed truncated.
  auto text = co_await reply->text(kManifestLimit);
  if (!text) co_return std::unexpected("Failed to read manifest: " + text.error().message);
  if (text->cut)
    co_return std::unexpected(
        fmt::format("Failed to read manifest: it is longer than {} bytes", kManifestLimit));
  auto manifest = parse_server_manifest(text->text);
  if (!manifest) co_return std::unexpected("Failed to parse manifest: " + manifest.error());
  co_return to_json(*manifest);
}

asio::awaitable<CommandResult> upload_firmware(platform::runtime::Runtime& runtime,
                                               FirmwareUploadState& state, std::string file_path,
                                               std::string url, std::string filename,
                                               std::shared_ptr<ProgressChannel> on_progress) {
  // The worker captures the parameters by reference and moves them into do_upload. This holds
  // because run_transfer calls it once while this frame is suspended in co_await.
  co_return co_await run_transfer(state, [&](CancellationToken token) {
    return do_upload(runtime.blocking_pool(), std::move(file_path), std::move(url), std::move(filename),
                     std::move(on_progress), std::move(token));
  });
}

asio::awaitable<CommandResult> stream_firmware_from_cdn(FirmwareUploadState& state, std::string cdn_url,
                                                        std::string device_url, std::string filename,
                                                        std::shared_ptr<ProgressChannel> on_progress) {
  co_return co_await run_transfer(state, [&](CancellationToken token) {
    return do_stream_from_cdn(std::move(cdn_url), std::move(device_url), std::move(filename),
                              std::move(on_progress), std::move(token));
  });
}

asio::awaitable<CommandResult> cancel_firmware_upload(FirmwareUploadState& state) {
  // take empties the slot, so a second cancel with no newer transfer finds nothing. The answer is
  // null either way.
  if (auto token = state.take()) token->cancel();
  co_return Json(nullptr);
}

}  // namespace kx4800::core
