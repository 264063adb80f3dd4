#pragma once
// A reply whose status and headers have arrived; its body is read afterwards,
// as chunks in arrival order or as one text. Copies share one body stream.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "kx4800/platform/http/message.hpp"

namespace kx4800::platform::http {

namespace detail {
class TransferHandle;
}

// Text read from a body up to a limit; `cut` when the body went on beyond it.
struct BodyText {
  std::string text;
  bool cut = false;
};

struct ResponseHead {
  int status = 0;
  Headers headers;
  std::optional<std::uint64_t> content_length;
};

class Response {
 public:
  Response(std::shared_ptr<detail::TransferHandle> transfer, ResponseHead head)
      : transfer_(std::move(transfer)), head_(std::move(head)) {}

  [[nodiscard]] int status() const { return head_.status; }
  [[nodiscard]] const Headers& headers() const { return head_.headers; }
  // The declared body length (Content-Length), when the reply has one.
  [[nodiscard]] std::optional<std::uint64_t> content_length() const { return head_.content_length; }

  // The next body chunk as received (never decompressed); empty at the end.
  asio::awaitable<std::expected<Chunk, Error>> next_chunk();
  // At most `limit` bytes of the rest of the body as text. A longer body is
  // cut there and abandoned, so an endless reply costs no more than the limit.
  asio::awaitable<std::expected<BodyText, Error>> text(std::size_t limit);

  // Stops receiving; a pending or later next_chunk() fails. Safe from any
  // thread. Dropping the last copy does the same.
  void abandon();

  // A handle that does not keep the transfer alive, for cancellation hooks.
  class Weak {
   public:
    void abandon() const;

   private:
    friend class Response;
    std::weak_ptr<detail::TransferHandle> transfer_;
  };
  [[nodiscard]] Weak weak() const;

 private:
  std::shared_ptr<detail::TransferHandle> transfer_;
  ResponseHead head_;
};

}  // namespace kx4800::platform::http
