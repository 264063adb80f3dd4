#pragma once
// Shared set-up of the firmware tests: a runtime, the token slot, a progress
// channel that records what it is sent, and loopback "unit" and "CDN" servers.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/command_result.hpp"
#include "common/host.hpp"
#include "kx4800/platform/runtime/runtime.hpp"
#include "loopback_server.hpp"
#include "upload/firmware_upload_state.hpp"

namespace kx4800::core::testing {

class ObservedChannel : public ProgressChannel {
 public:
  void send(const Json& message) override;
  [[nodiscard]] std::vector<Json> messages() const;
  // Runs after each message is recorded, on the sending thread.
  std::function<void(const Json&)> on_message;

 private:
  mutable std::mutex mutex_;
  std::vector<Json> messages_;
};

// {"Progress", sent} pairs and "Finished" entries in arrival order.
std::vector<std::uint64_t> sent_values(const std::vector<Json>& messages);
bool has_finished(const std::vector<Json>& messages);

// What a unit server saw of one update request.
struct UnitSeen {
  std::mutex mutex;
  kx4800::testing::RequestHead head;
  std::uint64_t received = 0;
  bool pattern_intact = true;
};

// A unit that reads the whole declared body and answers `status` with `body`.
kx4800::testing::LoopbackServer::Handler unit_answering(UnitSeen& seen, int status = 200,
                                                        std::string reason = "OK", std::string body = "");

class FirmwareTest : public ::testing::Test {
 protected:
  FirmwareTest();
  ~FirmwareTest() override;

  CommandResult await(asio::awaitable<CommandResult> command);
  std::future<CommandResult> start(asio::awaitable<CommandResult> command);
  std::filesystem::path write_file(const std::string& name, std::uint64_t size);

  platform::runtime::Runtime runtime_{2, 2};
  FirmwareUploadState state_;
  std::filesystem::path dir_;
};

}  // namespace kx4800::core::testing
