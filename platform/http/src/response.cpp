#include "kx4800/platform/http/response.hpp"

#include "transfer.hpp"

namespace kx4800::platform::http {

asio::awaitable<std::expected<Chunk, Error>> Response::next_chunk() {
  co_return co_await transfer_->transfer().next_chunk();
}

asio::awaitable<std::expected<std::string, Error>> Response::text() {
  std::string text;
  for (;;) {
    auto chunk = co_await transfer_->transfer().next_chunk();
    if (!chunk) co_return std::unexpected(std::move(chunk.error()));
    if (chunk->empty()) co_return text;
    text.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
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
