#pragma once
// An HTTP client with default settings: no overall time-out, the proxy
// settings of the environment, certificates checked against the system's
// trust store, no content-coding request and no decompression. Requests
// without a body follow redirects.
#include <asio/awaitable.hpp>
#include <expected>
#include <optional>

#include "kx4800/platform/http/request.hpp"
#include "kx4800/platform/http/response.hpp"
#include "kx4800/platform/runtime/cancellation_token.hpp"

namespace kx4800::platform::http {

class Client {
 public:
  Client();

  // Sends the request and resumes once the reply's status and headers have
  // arrived (the body is read from the Response). Fails when no reply came,
  // and without sending anything when check_request_text refuses the request.
  // Cancelling `cancel` abandons the request at once, also while its body is
  // still being sent or its reply is being read.
  asio::awaitable<std::expected<Response, Error>> send(
      Request request, std::optional<runtime::CancellationToken> cancel = std::nullopt);
};

// "404 Not Found"; a code without a standard phrase gets "<unknown status code>".
[[nodiscard]] std::string status_text(int status);

}  // namespace kx4800::platform::http
