/*
 * Sends one HTTP request through libcurl from a coroutine and returns as soon as the reply's
 * status and headers arrive. send checks the one-time curl set-up and the request text, then
 * prepares a shared Transfer and wraps it in a TransferHandle. A cancellation token holds only a
 * weak reference, so it can abandon a live transfer but never keeps one alive. The body is read
 * later through the returned Response.
 */
#include "kx4800/platform/http/client.hpp"

#include <curl/curl.h>

#include <asio/this_coro.hpp>
#include <mutex>

#include "transfer.hpp"

namespace kx4800::platform::http {

namespace {

// curl's global set-up runs once; a failure is reported by every send.
CURLcode global_init_result() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

}  // namespace

std::expected<void, Error> check_request_text(const Request& request) {
  auto breaks_line = [](std::string_view text) {
    // The view is three characters long so that it includes the NUL, which a view built from the
    // bare literal would stop before.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  if (breaks_line(request.url()))
    return std::unexpected(Error{"the URL holds a line break or NUL character; nothing was sent"});
  for (const auto& header : request.headers())
    if (breaks_line(header.name) || breaks_line(header.value))
      return std::unexpected(
          Error{"the " + header.name + " header holds a line break or NUL character; nothing was sent"});
  return {};
}

Client::Client() { (void)global_init_result(); }

asio::awaitable<std::expected<Response, Error>> Client::send(
    Request request, std::optional<runtime::CancellationToken> cancel) {
  if (auto init = global_init_result(); init != CURLE_OK)
    co_return std::unexpected(
        Error{std::string("libcurl failed to initialise: ") + curl_easy_strerror(init)});
  if (auto checked = check_request_text(request); !checked) co_return std::unexpected(checked.error());
  auto executor = co_await asio::this_coro::executor;
  auto transfer = std::make_shared<detail::Transfer>(std::move(request), executor);
  if (auto prepared = transfer->prepare(); !prepared) co_return std::unexpected(prepared.error());
  // Creating the handle starts the driver thread, so curl runs only after prepare has succeeded.
  auto handle = std::make_shared<detail::TransferHandle>(transfer);
  if (cancel)
    cancel->on_cancel([weak = std::weak_ptr<detail::Transfer>(transfer)] {
      if (auto live = weak.lock()) live->abandon();
    });
  auto head = co_await transfer->head();
  if (!head) co_return std::unexpected(std::move(head.error()));
  co_return Response(std::move(handle), std::move(*head));
}

}  // namespace kx4800::platform::http
