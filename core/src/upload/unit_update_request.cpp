/*
 * Builds and sends the POST that carries a firmware bundle to a unit. check_unit_update_request
 * validates the text of a request head built with length 0, before anything is sent.
 * send_bundle_to_unit builds the same head with the real length and attaches the streamed body. It
 * then turns the reply, a failed send or a cancel into the caller's wording.
 */
#include "upload/unit_update_request.hpp"

#include <fmt/format.h>

#include "upload/upload_progress_event.hpp"

namespace kx4800::core {

namespace {

platform::http::Request unit_update_request(const std::string& url, const std::string& filename,
                                            std::uint64_t total) {
  // The headers go out in a fixed order, Content-Type, X-Bundle-Filename, then Content-Length,
  // which the tests check.
  platform::http::Request request("POST", url);
  request.add_header("Content-Type", "application/octet-stream")
      .add_header("X-Bundle-Filename", filename)
      .add_header("Content-Length", std::to_string(total));
  return request;
}

}  // namespace

std::expected<void, std::string> check_unit_update_request(const std::string& url,
                                                           const std::string& filename,
                                                           UnitUpdateWording wording) {
  // The length is 0 here because only the name and URL can hold a line break; the length is always
  // digits.
  auto checked = platform::http::check_request_text(unit_update_request(url, filename, 0));
  if (!checked) return std::unexpected(std::string(wording.failure_prefix) + checked.error().message);
  return {};
}

asio::awaitable<std::expected<void, std::string>> send_bundle_to_unit(
    platform::http::Client& client, const std::string& url, const std::string& filename,
    std::shared_ptr<platform::http::RequestBody> body, std::uint64_t total,
    const platform::runtime::CancellationToken& token, ProgressChannel& progress, UnitUpdateWording wording) {
  auto request = unit_update_request(url, filename, total);
  request.set_body(std::move(body), total);

  auto reply = co_await client.send(std::move(request), token);
  if (!reply) {
    // A send that failed while the token was cancelled reads as a cancel, not as the transport
    // error.
    if (token.is_cancelled()) co_return std::unexpected(std::string(wording.cancelled));
    co_return std::unexpected(std::string(wording.failure_prefix) + reply.error().message);
  }
  // A cancel that came after the last chunk still wins over the unit's answer.
  if (token.is_cancelled()) co_return std::unexpected(std::string(wording.cancelled));
  // Any 2xx status, 204 included, is success and reports Finished.
  if (reply->status() >= 200 && reply->status() <= 299) {
    report(progress, {UploadProgressEvent::Finished{}});
    co_return std::expected<void, std::string>{};
  }
  // An unreadable body counts as empty.
  auto read = co_await reply->text(kUnitReplyTextLimit);
  if (token.is_cancelled()) co_return std::unexpected(std::string(wording.cancelled));
  std::string text = read ? std::move(read->text) : std::string();
  if (read && read->cut) text += fmt::format(" (reply cut after {} bytes)", kUnitReplyTextLimit);
  // status_text supplies the code's standard phrase, so a 503 reads "Service Unavailable" whatever
  // phrase the unit sent.
  co_return std::unexpected("Server returned " + platform::http::status_text(reply->status()) + ": " + text);
}

}  // namespace kx4800::core
