#pragma once
// The four firmware commands, as coroutines on the core's runtime.
#include <asio/awaitable.hpp>
#include <memory>
#include <string>

#include "common/command_result.hpp"
#include "common/host.hpp"
#include "kx4800/platform/runtime/runtime.hpp"
#include "upload/firmware_upload_state.hpp"

namespace kx4800::core {

// Resolves to a ServerManifest.
asio::awaitable<CommandResult> fetch_server_firmware_manifest(std::string url);

// Resolve to null, or to the transfer's error text.
asio::awaitable<CommandResult> upload_firmware(platform::runtime::Runtime& runtime,
                                               FirmwareUploadState& state, std::string file_path,
                                               std::string url, std::string filename,
                                               std::shared_ptr<ProgressChannel> on_progress);
asio::awaitable<CommandResult> stream_firmware_from_cdn(FirmwareUploadState& state, std::string cdn_url,
                                                        std::string device_url, std::string filename,
                                                        std::shared_ptr<ProgressChannel> on_progress);

// Cancels the transfer that started last, if it still runs; always null.
asio::awaitable<CommandResult> cancel_firmware_upload(FirmwareUploadState& state);

}  // namespace kx4800::core
