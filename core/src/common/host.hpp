#pragma once
// What core code may ask of the desktop shell. The shell implements these;
// tests use fakes. Every method is safe to call from any thread.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace kx4800::core {

// One call's progress channel: messages reach the page in the order sent.
class ProgressChannel {
 public:
  virtual ~ProgressChannel() = default;
  virtual void send(const Json& message) = 0;
};

// Named events to the pages.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual std::expected<void, std::string> emit(std::string_view event, const Json& payload) = 0;
};

// The application handle handed to commands and to the start-up hook.
class AppHandle : public EventEmitter {
 public:
  // The user's home folder; fails with the path service's text ("unknown path").
  virtual std::expected<std::filesystem::path, std::string> home_dir() const = 0;
  // Opens a file with the system's default application.
  virtual std::expected<void, std::string> open_with_default_app(const std::filesystem::path& file) = 0;
  // The progress channel a page passed as an argument (by its id).
  virtual std::shared_ptr<ProgressChannel> progress_channel(std::uint32_t channel_id) = 0;
};

}  // namespace kx4800::core
