#pragma once
// A request: method, URL, headers in the order added and an optional body
// that is pulled one chunk at a time while the request is being sent.
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "kx4800/platform/http/message.hpp"

namespace kx4800::platform::http {

class RequestBody {
 public:
  virtual ~RequestBody() = default;
  // The next chunk, an empty chunk at the end, or an error; an error makes
  // the client abandon the request. Runs on the executor that sent it.
  virtual asio::awaitable<std::expected<Chunk, BodyError>> next_chunk() = 0;
};

class Request {
 public:
  Request(std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}

  Request& add_header(std::string name, std::string value) {
    headers_.push_back({std::move(name), std::move(value)});
    return *this;
  }
  // The body is sent with exactly `length` bytes and never in chunked coding;
  // a body that ends early or runs long fails the request.
  Request& set_body(std::shared_ptr<RequestBody> body, std::uint64_t length) {
    body_ = std::move(body);
    body_length_ = length;
    return *this;
  }

  // The whole exchange, body included, fails once `limit` has passed (none unless set).
  Request& set_time_limit(std::chrono::milliseconds limit) {
    time_limit_ = limit;
    return *this;
  }
  // The exchange fails when no byte moved for `limit` (none unless set).
  Request& set_stall_limit(std::chrono::seconds limit) {
    stall_limit_ = limit;
    return *this;
  }

  [[nodiscard]] const std::string& method() const { return method_; }
  [[nodiscard]] const std::string& url() const { return url_; }
  [[nodiscard]] const Headers& headers() const { return headers_; }
  [[nodiscard]] const std::shared_ptr<RequestBody>& body() const { return body_; }
  [[nodiscard]] std::uint64_t body_length() const { return body_length_; }
  [[nodiscard]] std::chrono::milliseconds time_limit() const { return time_limit_; }
  [[nodiscard]] std::chrono::seconds stall_limit() const { return stall_limit_; }

 private:
  std::string method_;
  std::string url_;
  Headers headers_;
  std::shared_ptr<RequestBody> body_;
  std::uint64_t body_length_ = 0;
  std::chrono::milliseconds time_limit_{0};
  std::chrono::seconds stall_limit_{0};
};

// Refuses CR, LF and NUL in the URL and in header names and values: such a
// byte would end a line of the request head early, so outside text (a file
// name, a URL) could add header lines of its own.
[[nodiscard]] std::expected<void, Error> check_request_text(const Request& request);

}  // namespace kx4800::platform::http
