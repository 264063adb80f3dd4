/*
 * Shared helpers for the firmware tests: a progress channel that records its messages, extractors
 * for Progress and Finished events, and a loopback unit handler that checks every received byte
 * against the test pattern. A fixture owns a runtime and a per-process temporary directory, and
 * runs commands on the runtime either blocking or through a future.
 */
#include "fixtures.hpp"

#include <fstream>
#include <random>

namespace kx4800::core::testing {

void ObservedChannel::send(const Json& message) {
  {
    // The lock is released before on_message runs, so the callback can call messages() without
    // deadlocking on the non-recursive mutex.
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
  }
  if (on_message) on_message(message);
}

std::vector<Json> ObservedChannel::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::uint64_t> sent_values(const std::vector<Json>& messages) {
  std::vector<std::uint64_t> values;
  for (const auto& message : messages)
    if (message["event"] == "Progress") values.push_back(message["data"]["sent"].get<std::uint64_t>());
  return values;
}

bool has_finished(const std::vector<Json>& messages) {
  for (const auto& message : messages)
    if (message["event"] == "Finished") return true;
  return false;
}

kx4800::testing::LoopbackServer::Handler unit_answering(UnitSeen& seen, int status, std::string reason,
                                                        std::string body) {
  return [&seen, status, reason, body](kx4800::testing::Connection& connection) {
    auto head = connection.read_head();
    if (!head) return;
    // The body length comes from Content-Length, or 0 when it is absent, in which case nothing is
    // read.
    const auto length = std::stoull(head->header("Content-Length").value_or("0"));
    std::uint64_t received = 0;
    bool intact = true;
    while (received < length) {
      // Reads at most 1 MiB at a time. An empty read means the peer closed, leaving received below
      // length.
      auto data = connection.read_exact(
          static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, length - received)));
      if (data.empty()) break;
      // Each byte is compared with pattern_byte at its absolute offset, so a dropped, repeated or
      // reordered byte anywhere clears `intact`.
      for (std::size_t i = 0; i < data.size(); ++i)
        intact = intact && static_cast<unsigned char>(data[i]) == kx4800::testing::pattern_byte(received + i);
      received += data.size();
    }
    {
      std::lock_guard lock(seen.mutex);
      seen.head = *head;
      seen.received = received;
      seen.pattern_intact = intact;
    }
    // Only a fully received body gets the reply; a short one is recorded but left unanswered.
    if (received == length)
      connection.write(
          kx4800::testing::reply_head(status, reason, {"Content-Length: " + std::to_string(body.size())}) +
          body);
  };
}

FirmwareTest::FirmwareTest() {
  // Process id plus a random number keeps concurrent test runs from sharing a directory.
  dir_ = std::filesystem::temp_directory_path() /
         ("kx4800-upload-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir_);
}

FirmwareTest::~FirmwareTest() {
  // The runtime is shut down before the directory is removed, since commands under test may read
  // the files in it.
  runtime_.shutdown();
  std::filesystem::remove_all(dir_);
}

std::future<CommandResult> FirmwareTest::start(asio::awaitable<CommandResult> command) {
  // start returns a future, so a test can act while the command runs; await blocks on that future.
  return asio::co_spawn(runtime_.io(), std::move(command), asio::use_future);
}

CommandResult FirmwareTest::await(asio::awaitable<CommandResult> command) {
  return start(std::move(command)).get();
}

std::filesystem::path FirmwareTest::write_file(const std::string& name, std::uint64_t size) {
  auto path = dir_ / name;
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t i = 0; i < size; ++i) out.put(static_cast<char>(kx4800::testing::pattern_byte(i)));
  return path;
}

}  // namespace kx4800::core::testing
