/*
 * Streams a firmware bundle from a CDN GET straight into the unit's update request, never holding
 * it whole. The reply is wrapped in DownloadBody, which the unit request pulls chunk by chunk.
 * Each pull reports cumulative progress and honours the cancellation token. The total size must be
 * known before sending: Content-Length first, else the ETag. A compressed reply is refused,
 * because the bytes forwarded must match that size.
 */
#include "upload/stream_from_cdn.hpp"

#include <algorithm>

#include "kx4800/platform/http/client.hpp"
#include "upload/reply_headers.hpp"
#include "upload/unit_update_request.hpp"
#include "upload/upload_progress_event.hpp"

namespace kx4800::core {

namespace {

using platform::http::BodyError;
using platform::http::BodyErrorKind;

// Case-insensitive match against "identity", folding only ASCII capitals. ranges::equal also
// requires equal length, so "identityx" fails.
bool is_identity(std::string_view coding) {
  constexpr std::string_view identity = "identity";
  return std::ranges::equal(coding, identity, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

class DownloadBody : public platform::http::RequestBody {
 public:
  DownloadBody(platform::http::Response download, std::uint64_t total,
               std::shared_ptr<ProgressChannel> progress, platform::runtime::CancellationToken token)
      : download_(std::move(download)),
        total_(total),
        progress_(std::move(progress)),
        token_(std::move(token)) {}

  // Checked before each read, so a cancel between chunks stops without waiting on the network
  // again.
  asio::awaitable<std::expected<platform::http::Chunk, BodyError>> next_chunk() override {
    if (token_.is_cancelled()) co_return std::unexpected(BodyError{BodyErrorKind::interrupted, "cancelled"});
    auto chunk = co_await download_.next_chunk();
    if (!chunk) {
      // A cancel abandons a stalled download, which ends this wait.
      if (token_.is_cancelled())
        co_return std::unexpected(BodyError{BodyErrorKind::interrupted, "cancelled"});
      co_return std::unexpected(BodyError{BodyErrorKind::other, "download failed: " + chunk.error().message});
    }
    // Empty chunks report nothing. sent_ is cumulative: chunks of 1000 and 2000 with total 3000
    // report 1000/3000, then 3000/3000.
    if (!chunk->empty()) {
      sent_ += chunk->size();
      report(*progress_, {UploadProgressEvent::Progress{sent_, total_}});
    }
    co_return std::move(*chunk);
  }

 private:
  platform::http::Response download_;
  std::uint64_t sent_ = 0;
  std::uint64_t total_;
  std::shared_ptr<ProgressChannel> progress_;
  platform::runtime::CancellationToken token_;
};

}  // namespace

asio::awaitable<std::expected<void, std::string>> do_stream_from_cdn(
    std::string cdn_url, std::string device_url, std::string filename,
    std::shared_ptr<ProgressChannel> progress, platform::runtime::CancellationToken token) {
  // These texts are used for the cancel and failure messages of the request to the unit.
  constexpr UnitUpdateWording wording{"Transfer cancelled", "Transfer failed: "};
  // Checked before the download starts, so a refused name costs no traffic at all.
  if (auto checked = check_unit_update_request(device_url, filename, wording); !checked)
    co_return std::unexpected(std::move(checked.error()));
  platform::http::Client client;
  platform::http::Request get("GET", cdn_url);
  // Asks for the bytes uncompressed, so the count forwarded equals the size declared to the unit.
  get.add_header("Accept-Encoding", "identity");
  auto download = co_await client.send(std::move(get));
  if (!download) co_return std::unexpected("Failed to download firmware: " + download.error().message);
  if (download->status() < 200 || download->status() > 299)
    co_return std::unexpected("CDN returned " + platform::http::status_text(download->status()) + " for " +
                              cdn_url);

  auto coding = header_text(download->headers(), "Content-Encoding");
  // A missing, empty or "identity" coding is accepted; any other coding ends the transfer before a
  // byte reaches the unit.
  if (coding && !coding->empty() && !is_identity(*coding))
    co_return std::unexpected("CDN served compressed firmware (" + std::string(*coding) + "); cannot stream");

  // The unit request needs the total up front. The ETag is read only when Content-Length is
  // absent.
  auto total = download->content_length();
  if (!total) total = etag_content_size(download->headers());
  if (!total)
    co_return std::unexpected(
        std::string("Could not determine firmware size from CDN response (no Content-Length or ETag)"));

  // Holds only a weak handle to the reply. Abandoning it on cancel ends a pending next_chunk wait,
  // which DownloadBody then reports as interrupted.
  token.on_cancel([download = download->weak()] { download.abandon(); });
  auto body = std::make_shared<DownloadBody>(*download, *total, progress, token);
  auto result = co_await send_bundle_to_unit(client, device_url, filename, std::move(body), *total, token,
                                             *progress, wording);
  download->abandon();  // the unit may have answered before the download ended
  co_return result;
}

}  // namespace kx4800::core
