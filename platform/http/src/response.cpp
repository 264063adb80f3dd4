/*
 * Reads the reply body through the TransferHandle that the Response shares, while Weak can abandon
 * the transfer without keeping it alive.
 */
#include "kx4800/platform/http/response.hpp"

#include <algorithm>

#include "transfer.hpp"

namespace kx4800::platform::http {

asio::awaitable<std::expected<Chunk, Error>> Response::next_chunk() {
  co_return co_await transfer_->transfer().next_chunk();
}

asio::awaitable<std::expected<BodyText, Error>> Response::text(std::size_t limit) {
  BodyText body;
  for (;;) {
    auto chunk = co_await transfer_->transfer().next_chunk();
    if (!chunk) co_return std::unexpected(std::move(chunk.error()));
    // An empty chunk marks the end of the body.
    if (chunk->empty()) co_return body;
    // body.text never exceeds limit, so room cannot underflow; with limit 10, 8 bytes held and a
    // 5-byte chunk, 2 bytes are kept and the transfer is abandoned.
    const std::size_t room = limit - body.text.size();
    const std::size_t taken = std::min(room, chunk->size());
    body.text.append(reinterpret_cast<const char*>(chunk->data()), taken);
    if (taken < chunk->size()) {
      body.cut = true;
      abandon();
      co_return body;
    }
  }
}

void Response::abandon() { transfer_->transfer().abandon(); }

Response::Weak Response::weak() const {
  Weak weak;
  weak.transfer_ = transfer_;
  return weak;
}

void Response::Weak::abandon() const {
  if (auto transfer = transfer_.lock()) transfer->transfer().abandon();
}

}  // namespace kx4800::platform::http
