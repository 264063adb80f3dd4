#pragma once
// The application updater: asks the update endpoint for a newer version,
// downloads its package beside the running program while checking the
// package's signature as it streams, and renames it over the program.
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/host.hpp"
#include "common/json.hpp"
#include "kx4800/platform/files/replacement_file.hpp"
#include "update/update_description.hpp"

namespace kx4800::core {

struct UpdaterOptions {
  std::string endpoint;
  std::string public_key;  // the key setting: a minisign public-key file, base64 on one line
  std::string current_version;
  std::filesystem::path program;  // the file an update replaces
  std::chrono::milliseconds check_time_limit{30'000};
  std::chrono::seconds download_stall_limit{60};
  std::uint64_t description_limit = 1 << 20;
  std::uint64_t package_limit = std::uint64_t{1} << 30;
};

class Updater {
 public:
  explicit Updater(UpdaterOptions options) : options_(std::move(options)) {}

  // The offer ({version, date, body, currentVersion, rawJson}) when the
  // endpoint names a newer version with a package for this platform, else null.
  asio::awaitable<std::expected<Json, std::string>> check();

  // Downloads the package of the last offer into a file beside the program
  // and checks its signature; progress goes to `events` (Started, Progress
  // per chunk, Finished). Nothing is installed yet.
  asio::awaitable<std::expected<void, std::string>> download(std::shared_ptr<ProgressChannel> events);
  // Puts the downloaded package in the program's place.
  std::expected<void, std::string> install();
  asio::awaitable<std::expected<void, std::string>> download_and_install(
      std::shared_ptr<ProgressChannel> events);

 private:
  asio::awaitable<std::expected<platform::files::ReplacementFile, std::string>> fetch_package(
      UpdatePackage package, ProgressChannel& events);

  UpdaterOptions options_;
  std::mutex mutex_;
  std::optional<UpdatePackage> offered_;
  std::optional<platform::files::ReplacementFile> downloaded_;
  bool busy_ = false;
};

}  // namespace kx4800::core
