#include "kx4800/platform/serial/serial_port.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <optional>

namespace kx4800::platform::serial {
namespace {

using namespace asio::experimental::awaitable_operators;
constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

std::error_code last_error() { return {errno, std::generic_category()}; }

std::optional<speed_t> speed_constant(std::uint32_t baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 921600:
      return B921600;
    default:
      return std::nullopt;
  }
}

std::error_code configure(int fd, std::uint32_t baud) {
  const auto speed = speed_constant(baud);
  if (!speed) return std::make_error_code(std::errc::invalid_argument);
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return last_error();
  ::cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  settings.c_iflag |= IGNBRK | IGNPAR;
  // With VMIN 0 Linux answers 0 bytes instead of EAGAIN on an empty
  // non-blocking tty, which would read as end of file.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (::cfsetispeed(&settings, *speed) != 0 || ::cfsetospeed(&settings, *speed) != 0) return last_error();
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) return last_error();
  return {};
}

// Waits until `descriptor` is ready for `wait` or `deadline` passes. Must run
// on the port's strand: whichever wait finishes first cancels the other, and
// asio allows that only when both complete on one strand.
asio::awaitable<std::error_code> wait_ready(asio::posix::stream_descriptor& descriptor,
                                            asio::posix::stream_descriptor::wait_type wait,
                                            Clock::time_point deadline) {
  asio::steady_timer timer(descriptor.get_executor(), deadline);
  auto outcome = co_await (descriptor.async_wait(wait, kAsTuple) || timer.async_wait(kAsTuple));
  if (outcome.index() == 0) co_return std::get<0>(std::get<0>(outcome));
  co_return std::error_code{};
}

bool is_would_block(const std::error_code& error) {
  return error == asio::error::would_block || error == asio::error::try_again;
}

class SerialErrors : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "serial"; }
  [[nodiscard]] std::string message(int) const override { return "write timed out"; }
};

}  // namespace

std::error_code write_timed_out() {
  static const SerialErrors category;
  return {1, category};
}

std::expected<SerialPort, std::error_code> SerialPort::open(const asio::any_io_executor& executor,
                                                            const std::string& path, std::uint32_t baud) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  // Another program on the same port would garble both conversations.
  if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
    const auto error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  if (const auto error = configure(fd, baud)) {
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return std::unexpected(error);
  }
  // Commands run on a multi-threaded io_context; the port's waits go through a strand of its own.
  asio::posix::stream_descriptor descriptor(asio::make_strand(executor), fd);
  descriptor.non_blocking(true);
  return SerialPort(std::move(descriptor));
}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = std::move(other.descriptor_);
  }
  return *this;
}

SerialPort::~SerialPort() { close(); }

void SerialPort::close() {
  if (!descriptor_.is_open()) return;
  // Output a stuck line never took would otherwise hold up the close.
  ::tcflush(descriptor_.native_handle(), TCOFLUSH);
  ::ioctl(descriptor_.native_handle(), TIOCNXCL);
  std::error_code ignored;
  descriptor_.close(ignored);
}

asio::awaitable<std::error_code> SerialPort::write_all(std::string_view bytes, Clock::time_point deadline) {
  // Writing without blocking and waiting for room between tries lets a line
  // that stopped taking bytes fail at the deadline instead of never.
  while (!bytes.empty()) {
    std::error_code error;
    const std::size_t count = descriptor_.write_some(asio::buffer(bytes.data(), bytes.size()), error);
    if (!error && count > 0) {
      bytes.remove_prefix(count);
      continue;
    }
    if (error && !is_would_block(error)) co_return error;
    if (Clock::now() >= deadline) co_return write_timed_out();
    const auto wait_error = co_await asio::co_spawn(
        descriptor_.get_executor(),
        wait_ready(descriptor_, asio::posix::stream_descriptor::wait_write, deadline), asio::use_awaitable);
    if (wait_error) co_return wait_error;
  }
  co_return std::error_code{};
}

asio::awaitable<std::expected<std::size_t, std::error_code>> SerialPort::read_some(
    std::span<char> buffer, Clock::time_point deadline) {
  for (;;) {
    // Waiting for readiness and then reading without blocking means a deadline
    // that fires together with the data never swallows bytes.
    std::error_code error;
    const std::size_t count = descriptor_.read_some(asio::buffer(buffer.data(), buffer.size()), error);
    if (!error) co_return count;
    if (!is_would_block(error)) co_return std::unexpected(error);
    if (Clock::now() >= deadline) co_return 0;
    const auto wait_error = co_await asio::co_spawn(
        descriptor_.get_executor(),
        wait_ready(descriptor_, asio::posix::stream_descriptor::wait_read, deadline), asio::use_awaitable);
    if (wait_error) co_return std::unexpected(wait_error);
  }
}

std::error_code SerialPort::discard_buffers() {
  if (::tcflush(descriptor_.native_handle(), TCIOFLUSH) != 0) return last_error();
  return {};
}

std::error_code SerialPort::discard_input() {
  if (::tcflush(descriptor_.native_handle(), TCIFLUSH) != 0) return last_error();
  return {};
}

}  // namespace kx4800::platform::serial
