#pragma once
// One request of the pages' HTTP channel, run with curl on the calling thread.
// No GTK here.
#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "common/json.hpp"

namespace kx4800::platform::shell {

// The longest reply body handed to a page; a longer one fails the request.
inline constexpr std::size_t kHttpFetchBodyLimit = 1024 * 1024;

// Sends the request the call describes (`method`, `headers`, `body`,
// `timeoutMs`) and answers {status, headers: [[name, value]], body: [bytes]}.
// Setting `cancelled` stops it. The URL's grant is the caller's to check.
std::expected<core::Json, std::string> http_fetch(const std::string& url, const core::Json& args,
                                                  std::shared_ptr<std::atomic<bool>> cancelled);

}  // namespace kx4800::platform::shell
