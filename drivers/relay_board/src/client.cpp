/*
 * Drives the relay board over a line-based serial protocol. Each command is written with a
 * newline, and the board's echo line is read and ignored. For a relay switch, a further answer
 * line must trim to "OK". read_line keeps any text past the newline in buffer_, so a line that
 * arrives together with the echo is served by the next read without waiting. connect checks the
 * identity line before handing the board out, and every wait uses the one per-line time-out.
 */
#include "relay_board/client.hpp"

#include <asio/this_coro.hpp>

#include "kx4800/drivers/text.hpp"

namespace relay_board {

using kx4800::platform::serial::Clock;
using kx4800::platform::serial::SerialPort;

asio::awaitable<std::expected<RelayBoard, Error>> RelayBoard::connect(std::string path,
                                                                      std::chrono::nanoseconds line_timeout) {
  // The port runs on the executor of the coroutine awaiting connect.
  auto port = SerialPort::open(co_await asio::this_coro::executor, path, kBaud);
  if (!port) co_return std::unexpected(Error{Error::Io{"open serial port", port.error()}});
  RelayBoard board(std::move(*port), line_timeout);
  // The identity comes as a second line after the echo, so send_command is used here instead of
  // send_and_expect_ok, which would demand "OK".
  if (auto echoed = co_await board.send_command("id"); !echoed) co_return std::unexpected(echoed.error());
  auto identity = co_await board.read_line("id");
  if (!identity) co_return std::unexpected(identity.error());
  if (!identity->starts_with(kIdentityPrefix))
    co_return std::unexpected(Error{Error::UnexpectedIdentity{std::move(*identity)}});
  co_return board;
}

asio::awaitable<std::expected<void, Error>> RelayBoard::open(std::uint8_t relay) {
  return switch_relay(relay, '0');
}

asio::awaitable<std::expected<void, Error>> RelayBoard::close(std::uint8_t relay) {
  return switch_relay(relay, '1');
}

asio::awaitable<std::expected<void, Error>> RelayBoard::set(std::uint8_t relay, bool closed) {
  return switch_relay(relay, closed ? '1' : '0');
}

asio::awaitable<std::expected<void, Error>> RelayBoard::open_all() {
  // Relays go from 0 to kHighestRelay inclusive. A failure returns at once, leaving the later
  // relays untouched.
  for (unsigned relay = 0; relay <= kHighestRelay; ++relay) {
    if (auto done = co_await open(static_cast<std::uint8_t>(relay)); !done) co_return done;
  }
  co_return std::expected<void, Error>{};
}

void RelayBoard::disconnect() && {
  port_.close();
  // Any unread text is dropped along with the port.
  buffer_.clear();
}

asio::awaitable<std::expected<void, Error>> RelayBoard::switch_relay(std::uint8_t relay, char state) {
  // The range is checked before anything is written, so relay 50 fails with no traffic on the
  // line.
  if (relay > kHighestRelay) co_return std::unexpected(Error{Error::InvalidRelay{relay, kHighestRelay}});
  // For example, relay 7 with state '1' gives the command "r7 1".
  const std::string command = "r" + std::to_string(relay) + " " + state;
  co_return co_await send_and_expect_ok(command);
}

asio::awaitable<std::expected<void, Error>> RelayBoard::send_command(std::string_view command) {
  std::string line(command);
  line.push_back('\n');
  if (auto error = co_await port_.write_all(line, Clock::now() + line_timeout_))
    co_return std::unexpected(Error{Error::Io{"write command", error}});
  // The board's echo of the command, whatever it says.
  auto echo = co_await read_line(command);
  if (!echo) co_return std::unexpected(echo.error());
  co_return std::expected<void, Error>{};
}

asio::awaitable<std::expected<void, Error>> RelayBoard::send_and_expect_ok(std::string_view command) {
  if (auto sent = co_await send_command(command); !sent) co_return sent;
  auto answer = co_await read_line(command);
  if (!answer) co_return std::unexpected(answer.error());
  if (kx4800::drivers::trim_whitespace(*answer) != "OK")
    co_return std::unexpected(Error{Error::UnexpectedResponse{std::string(command), std::move(*answer)}});
  co_return std::expected<void, Error>{};
}

asio::awaitable<std::expected<std::string, Error>> RelayBoard::read_line(std::string_view command) {
  // The deadline is fixed once per line, so a line arriving in pieces must still be complete
  // within line_timeout_.
  const auto deadline = Clock::now() + line_timeout_;
  for (;;) {
    if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      // A CRLF ending is accepted by dropping the carriage return.
      if (line.ends_with('\r')) line.pop_back();
      co_return line;
    }
    const auto timed_out = [&] {
      return std::unexpected(
          Error{Error::Timeout{std::string(command), std::exchange(buffer_, {}), line_timeout_}});
    };
    if (Clock::now() >= deadline) co_return timed_out();
    char chunk[64];
    auto count = co_await port_.read_some(chunk, deadline);
    if (!count) co_return std::unexpected(Error{Error::Io{"read response", count.error()}});
    // A read that brings no bytes is treated as the deadline having passed.
    if (*count == 0) co_return timed_out();
    buffer_ += kx4800::drivers::utf8_lossy(std::string_view(chunk, *count));
  }
}

}  // namespace relay_board
