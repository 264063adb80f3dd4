/*
 * Stands in for the desktop handle in tests: emitted events and opened files are appended to lists
 * instead of reaching a desktop, and progress channels exist only once a test opens them by id.
 * One mutex guards the channel map and both lists, and every accessor returns a copy taken under
 * it. The home folder is a public field read without the lock, so a test sets it before the code
 * under test runs.
 */
#pragma once
// An AppHandle for tests: a settable home folder, recorded events, and
// progress channels that record their messages (open ones by id).
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "common/host.hpp"

namespace kx4800::core::testing {

class RecordingChannel : public ProgressChannel {
 public:
  void send(const Json& message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
  }
  std::vector<Json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Json> messages_;
};

class FakeAppHandle : public AppHandle {
 public:
  // Starts as the same error text the interface documents for an unknown home, so home_dir fails
  // until a test sets a path.
  std::expected<std::filesystem::path, std::string> home = std::unexpected(std::string("unknown path"));

  std::expected<void, std::string> emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
    return {};
  }
  std::expected<std::filesystem::path, std::string> home_dir() const override { return home; }
  std::expected<void, std::string> open_with_default_app(const std::filesystem::path& file) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(file);
    return {};
  }
  // Answers nullptr for any id no test opened.
  std::shared_ptr<ProgressChannel> progress_channel(std::uint32_t channel_id) override {
    std::lock_guard lock(mutex_);
    auto found = channels_.find(channel_id);
    return found == channels_.end() ? nullptr : found->second;
  }

  // Reopening an id replaces the stored channel; a pointer returned earlier keeps its messages but
  // is no longer found by id.
  std::shared_ptr<RecordingChannel> open_channel(std::uint32_t channel_id) {
    std::lock_guard lock(mutex_);
    auto channel = std::make_shared<RecordingChannel>();
    channels_[channel_id] = channel;
    return channel;
  }
  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::filesystem::path> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<RecordingChannel>> channels_;
  std::vector<std::pair<std::string, Json>> events_;
  std::vector<std::filesystem::path> opened_;
};

}  // namespace kx4800::core::testing
