#pragma once
// do_upload: a bundle file from disk to a unit, read 65,536 bytes at a time.
#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <expected>
#include <memory>
#include <string>

#include "common/host.hpp"
#include "kx4800/platform/runtime/cancellation_token.hpp"

namespace kx4800::core {

// File reads run on `blocking_pool`.
asio::awaitable<std::expected<void, std::string>> do_upload(asio::thread_pool& blocking_pool,
                                                            std::string file_path, std::string url,
                                                            std::string filename,
                                                            std::shared_ptr<ProgressChannel> progress,
                                                            platform::runtime::CancellationToken token);

}  // namespace kx4800::core
