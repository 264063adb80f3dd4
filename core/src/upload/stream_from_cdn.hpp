#pragma once
// do_stream_from_cdn: a bundle downloaded from the content delivery network
// and forwarded to a unit chunk by chunk as it arrives, never stored whole.
#include <asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>

#include "common/host.hpp"
#include "kx4800/platform/runtime/cancellation_token.hpp"

namespace kx4800::core {

asio::awaitable<std::expected<void, std::string>> do_stream_from_cdn(
    std::string cdn_url, std::string device_url, std::string filename,
    std::shared_ptr<ProgressChannel> progress, platform::runtime::CancellationToken token);

}  // namespace kx4800::core
