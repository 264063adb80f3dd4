#pragma once
// A serial port driven from Asio coroutines: raw 8N1 without flow control,
// whole-buffer writes, and reads that wait until data or a deadline without
// blocking a thread.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace kx4800::platform::serial {

using Clock = std::chrono::steady_clock;

// What a write answers when its deadline passed before every byte went out.
std::error_code write_timed_out();

class SerialPort {
 public:
  // Opens `path` at `baud` in raw mode: 8 data bits, no parity, 1 stop bit, no
  // RTS/CTS or XON/XOFF, break conditions and parity errors ignored.
  static std::expected<SerialPort, std::error_code> open(const asio::any_io_executor& executor,
                                                         const std::string& path, std::uint32_t baud);

  SerialPort(SerialPort&&) noexcept = default;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  // Writes every byte of `bytes`, waiting for room at most until `deadline`;
  // a line that takes no more bytes by then answers write_timed_out().
  asio::awaitable<std::error_code> write_all(std::string_view bytes, Clock::time_point deadline);

  // Reads what is available into `buffer`, waiting for data at most until
  // `deadline`. Answers 0 when the deadline came first; end of file is an error.
  asio::awaitable<std::expected<std::size_t, std::error_code>> read_some(std::span<char> buffer,
                                                                         Clock::time_point deadline);

  // Discards what the operating system holds in its input and output buffers.
  std::error_code discard_buffers();
  std::error_code discard_input();

  [[nodiscard]] bool is_open() const { return descriptor_.is_open(); }
  [[nodiscard]] asio::any_io_executor get_executor() { return descriptor_.get_executor(); }

  // Releases the port (also done by the destructor).
  void close();

 private:
  explicit SerialPort(asio::posix::stream_descriptor descriptor) : descriptor_(std::move(descriptor)) {}
  asio::posix::stream_descriptor descriptor_;
};

}  // namespace kx4800::platform::serial
