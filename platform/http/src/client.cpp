#include "kx4800/platform/http/client.hpp"

#include <curl/curl.h>

#include <asio/this_coro.hpp>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "transfer.hpp"

namespace kx4800::platform::http {

Client::Client() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::fputs("kx4800: libcurl failed to initialise\n", stderr);
      std::abort();
    }
  });
}

asio::awaitable<std::expected<Response, Error>> Client::send(Request request) {
  auto executor = co_await asio::this_coro::executor;
  auto transfer = std::make_shared<detail::Transfer>(std::move(request), executor);
  if (auto prepared = transfer->prepare(); !prepared) co_return std::unexpected(prepared.error());
  auto handle = std::make_shared<detail::TransferHandle>(transfer);
  auto head = co_await transfer->head();
  if (!head) co_return std::unexpected(std::move(head.error()));
  co_return Response(std::move(handle), std::move(*head));
}

}  // namespace kx4800::platform::http
