// Two roles, so that the measured process holds nothing but the update:
//   kx4800_bench_update serve DIR                 loopback server of DIR's files; prints its port
//   kx4800_bench_update download ENDPOINT KEY DIR  the updater's check and download (with the
//                                                 signature check) into DIR; prints its figures
#include <sys/resource.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "kx4800/platform/runtime/runtime.hpp"
#include "loopback_server.hpp"
#include "update/updater.hpp"

namespace {

using kx4800::testing::Connection;

// Looks files up by the last component of the request target only, so /a/b/x.bin and /x.bin both
// map to folder/x.bin. A file that cannot be opened gets an empty 404, and the connection keeps
// serving.
void serve_folder(const std::filesystem::path& folder, Connection& c) {
  while (auto head = c.read_head()) {
    const auto file = folder / std::filesystem::path(head->target).filename();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      c.write(kx4800::testing::reply_head(404, "Not Found", {"Content-Length: 0"}));
      continue;
    }
    const auto size = std::filesystem::file_size(file);
    c.write(kx4800::testing::reply_head(200, "OK", {"Content-Length: " + std::to_string(size)}));
    // Copies the file in 1 MiB pieces. The loop condition also accepts the short final read, where
    // read fails but gcount is still positive.
    std::array<char, 1 << 20> buffer{};
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0)
      if (!c.write({buffer.data(), static_cast<std::size_t>(in.gcount())})) return;
  }
}

// Counts progress messages rather than forwarding them, so the figures report how many the
// download emitted.
class CountingChannel : public kx4800::core::ProgressChannel {
 public:
  void send(const kx4800::core::Json&) override { ++messages; }
  std::atomic<std::uint64_t> messages{0};
};

int download(const std::string& endpoint, const std::string& key, const std::filesystem::path& folder) {
  kx4800::platform::runtime::Runtime runtime(2, 2);
  kx4800::core::Updater updater(kx4800::core::UpdaterOptions{
      .endpoint = endpoint, .public_key = key, .current_version = "0.0.1", .program = folder / "program"});
  auto channel = std::make_shared<CountingChannel>();
  const auto start = std::chrono::steady_clock::now();
  // check runs first, and download runs only after a non-null offer. A null offer is reported as a
  // failure instead of being measured.
  auto offer = asio::co_spawn(runtime.io(), updater.check(), asio::use_future).get();
  std::expected<void, std::string> result;
  if (!offer)
    result = std::unexpected(offer.error());
  else if (offer->is_null())
    result = std::unexpected(std::string("no update offered"));
  else
    result = asio::co_spawn(runtime.io(), updater.download(channel), asio::use_future).get();
  // Wall time covers both the check and the download.
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  runtime.shutdown();
  if (!result) {
    std::fprintf(stderr, "update download failed: %s\n", result.error().c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("wall_s=%.3f peak_rss_kib=%ld progress_messages=%llu\n", wall.count(), usage.ru_maxrss,
              static_cast<unsigned long long>(channel->messages.load()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "serve" && argc == 3) {
    const std::filesystem::path folder = argv[2];
    // The lambda captures folder by value, so every connection handler uses its own copy of the
    // path.
    kx4800::testing::LoopbackServer server([folder](Connection& c) { serve_folder(folder, c); });
    // Prints the port on a line of its own; the server lives until stdin closes.
    std::cout << server.port() << std::endl;
    std::string ignored;
    std::getline(std::cin, ignored);  // until stdin closes
    return 0;
  }
  // Any other role or argument count falls through to the usage text and exit status 2.
  if (role == "download" && argc == 5) return download(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: %s serve DIR | download ENDPOINT KEY DIR\n", argv[0]);
  return 2;
}
