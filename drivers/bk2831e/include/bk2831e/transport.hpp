#pragma once
// Line transport of the multimeter: frames lines, keeps the quiet time the
// previous exchange asked for, strips echoes and retries failed queries.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bk2831e/error.hpp"
#include "kx4800/platform/runtime/async_mutex.hpp"
#include "kx4800/platform/serial/serial_port.hpp"

namespace bk2831e {

enum class EchoClass {
  ExactEcho,    // the command itself; the answer follows on the next line
  PartialEcho,  // a cut-off or garbled echo; the attempt failed
  NotEcho,      // the answer
};

EchoClass classify_echo(std::string_view command, std::string_view line);

// A shared handle: copies reach one state (and port) through one async mutex;
// the port closes when the last copy goes.
class ScpiTransport {
 public:
  // `retry_pause` is the pause before a query's second attempt; the third
  // waits twice as long.
  static std::expected<ScpiTransport, Error> open(
      const asio::any_io_executor& executor, const std::string& path, std::uint32_t baud,
      std::chrono::nanoseconds timeout, std::chrono::nanoseconds retry_pause = std::chrono::seconds(1));

  // Sends a command and answers the instrument's reply line, trimmed; up to three attempts.
  asio::awaitable<std::expected<std::string, Error>> query(std::string command);
  // Sends a set-up command, reads and discards its acknowledgement line, and
  // keeps the line quiet for `settle` before the next command.
  asio::awaitable<std::expected<void, Error>> send_with_settle(std::string command,
                                                               std::chrono::nanoseconds settle);
  // Brings the line to a clean state. Never fails.
  asio::awaitable<void> flush();

  struct TransportState;

 private:
  explicit ScpiTransport(std::shared_ptr<TransportState> state) : state_(std::move(state)) {}
  std::shared_ptr<TransportState> state_;
};

struct ScpiTransport::TransportState {
  struct Settle {
    kx4800::platform::serial::Clock::time_point since;
    std::chrono::nanoseconds quiet;
  };
  kx4800::platform::serial::SerialPort port;
  std::string line_buffer;
  std::chrono::nanoseconds timeout;
  std::optional<Settle> settle;
  std::chrono::nanoseconds retry_pause;
  kx4800::platform::runtime::AsyncMutex mutex;
};

}  // namespace bk2831e
