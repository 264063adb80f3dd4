#pragma once
// The POST of a bundle to a unit's update URL, shared by both transfers:
// the three headers, the streamed body of declared length, and how the reply
// (or its absence) turns into the transfer's outcome.
#include <asio/awaitable.hpp>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "common/host.hpp"
#include "kx4800/platform/http/client.hpp"
#include "kx4800/platform/runtime/cancellation_token.hpp"

namespace kx4800::core {

// How much of a refusing unit's reply body goes into the error text.
inline constexpr std::size_t kUnitReplyTextLimit = 64 * 1024;

struct UnitUpdateWording {
  std::string_view cancelled;       // "Upload cancelled"
  std::string_view failure_prefix;  // "Upload failed: "
};

// Refuses a file name or URL that could not go into the request head as it
// is, before anything of the transfer is sent.
[[nodiscard]] std::expected<void, std::string> check_unit_update_request(const std::string& url,
                                                                         const std::string& filename,
                                                                         UnitUpdateWording wording);

// A cancel of `token` abandons the request at once, even when the unit has
// stopped reading the body; the outcome is then the cancel text.
asio::awaitable<std::expected<void, std::string>> send_bundle_to_unit(
    platform::http::Client& client, const std::string& url, const std::string& filename,
    std::shared_ptr<platform::http::RequestBody> body, std::uint64_t total,
    const platform::runtime::CancellationToken& token, ProgressChannel& progress, UnitUpdateWording wording);

}  // namespace kx4800::core
