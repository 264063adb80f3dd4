#include "upload/unit_update_request.hpp"

#include "upload/upload_progress_event.hpp"

namespace kx4800::core {

asio::awaitable<std::expected<void, std::string>> send_bundle_to_unit(
    platform::http::Client& client, const std::string& url, const std::string& filename,
    std::shared_ptr<platform::http::RequestBody> body, std::uint64_t total,
    const platform::runtime::CancellationToken& token, ProgressChannel& progress, UnitUpdateWording wording) {
  platform::http::Request request("POST", url);
  request.add_header("Content-Type", "application/octet-stream")
      .add_header("X-Bundle-Filename", filename)
      .add_header("Content-Length", std::to_string(total))
      .set_body(std::move(body), total);

  auto reply = co_await client.send(std::move(request));
  if (!reply) {
    if (token.is_cancelled()) co_return std::unexpected(std::string(wording.cancelled));
    co_return std::unexpected(std::string(wording.failure_prefix) + reply.error().message);
  }
  // A cancel that came after the last chunk still wins over the unit's answer.
  if (token.is_cancelled()) co_return std::unexpected(std::string(wording.cancelled));
  if (reply->status() >= 200 && reply->status() <= 299) {
    report(progress, {UploadProgressEvent::Finished{}});
    co_return std::expected<void, std::string>{};
  }
  auto text = co_await reply->text();
  co_return std::unexpected("Server returned " + platform::http::status_text(reply->status()) + ": " +
                            text.value_or(std::string()));
}

}  // namespace kx4800::core
