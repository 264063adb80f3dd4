#pragma once
// The calibration jig's relay controller: 50 relays driven by text lines
// ("id", "r<n> 0", "r<n> 1"); the board echoes each line, then answers it.
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kx4800/platform/serial/serial_port.hpp"
#include "relay_board/error.hpp"

namespace relay_board {

class RelayBoard {
 public:
  static constexpr unsigned kHighestRelay = 49;
  static constexpr std::uint32_t kBaud = 115200;
  static constexpr std::string_view kIdentityPrefix = "KX4800-RELAY-CONTROLLER";
  static constexpr std::chrono::milliseconds kLineTimeout{200};

  // Opens the port on the calling coroutine's executor and checks the identity.
  // Each line received must end within `line_timeout`.
  static asio::awaitable<std::expected<RelayBoard, Error>> connect(
      std::string path, std::chrono::nanoseconds line_timeout = kLineTimeout);

  asio::awaitable<std::expected<void, Error>> open(std::uint8_t relay);
  asio::awaitable<std::expected<void, Error>> close(std::uint8_t relay);
  // Closes the relay when `closed`, opens it otherwise.
  asio::awaitable<std::expected<void, Error>> set(std::uint8_t relay, bool closed);
  // Opens relays 0 to 49 in order; stops at the first failure.
  asio::awaitable<std::expected<void, Error>> open_all();

  // Releases the port.
  void disconnect() &&;

 private:
  RelayBoard(kx4800::platform::serial::SerialPort port, std::chrono::nanoseconds line_timeout)
      : port_(std::move(port)), line_timeout_(line_timeout) {}

  asio::awaitable<std::expected<void, Error>> switch_relay(std::uint8_t relay, char state);
  asio::awaitable<std::expected<void, Error>> send_command(std::string_view command);
  asio::awaitable<std::expected<void, Error>> send_and_expect_ok(std::string_view command);
  asio::awaitable<std::expected<std::string, Error>> read_line(std::string_view command);

  kx4800::platform::serial::SerialPort port_;
  // Text received beyond the last line handed out; kept between calls.
  std::string buffer_;
  std::chrono::nanoseconds line_timeout_;
};

}  // namespace relay_board
