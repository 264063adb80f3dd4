/*
 * Exercises SerialPort against pseudo-terminal simulators: one echoes every byte and one never
 * answers. Each test opens the port on a single-threaded io_context. It drives one coroutine at a
 * time through run(), which turns the coroutine's result into a plain value. The cases cover open
 * failures, the applied terminal settings, write and read round trips, deadlines, discarding, a
 * vanished peer, reopening after close, and a write stuck past its deadline.
 */
#include "kx4800/platform/serial/serial_port.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <filesystem>
#include <fstream>

#include "kx4800/simulators/pty_simulator.hpp"

namespace serial = kx4800::platform::serial;
using namespace std::chrono_literals;

namespace {

// Sends back whatever it receives.
class EchoSimulator : public kx4800::simulators::PtySimulator {
 public:
  // The simulator runs from construction to destruction, so it is live for the port's whole life
  // in each test.
  EchoSimulator() { start(); }
  ~EchoSimulator() override { stop(); }

 protected:
  // Every byte received goes straight back, so a test reads exactly what it wrote.
  void on_bytes(std::string_view bytes) override { reply(bytes); }
};

// Sends nothing back.
class SilentSimulator : public kx4800::simulators::PtySimulator {
 public:
  SilentSimulator() { start(); }
  ~SilentSimulator() override { stop(); }

 protected:
  void on_bytes(std::string_view) override {}
};

// io.run() returns once the coroutine and its timers are done. restart() lets the same io_context
// run again for the next call in one test, and get() rethrows an exception from the coroutine.
template <typename Awaitable>
auto run(asio::io_context& io, Awaitable awaitable) {
  auto future = asio::co_spawn(io, std::move(awaitable), asio::use_future);
  io.run();
  io.restart();
  return future.get();
}

// Throws instead of returning an expected, so a failed open aborts the test with the system error.
// The default is 38400 baud.
serial::SerialPort open_port(asio::io_context& io, const std::string& path, std::uint32_t baud = 38400) {
  auto port = serial::SerialPort::open(io.get_executor(), path, baud);
  if (!port) throw std::system_error(port.error());
  return std::move(*port);
}

}  // namespace

TEST(SerialPort, OpenFailsWithTheOperatingSystemError) {
  asio::io_context io;
  auto missing = serial::SerialPort::open(io.get_executor(), "/nonexistent/ttyUSB0", 9600);
  ASSERT_FALSE(missing);
  // ENOENT from ::open itself.
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

  const auto file =
      std::filesystem::temp_directory_path() / ("kx4800-not-a-tty-" + std::to_string(::getpid()));
  std::ofstream(file) << "x";
  // A regular file opens, and its TIOCEXCL failure (ENOTTY) is tolerated. The error then comes
  // from tcgetattr in configure, which is also ENOTTY.
  auto not_tty = serial::SerialPort::open(io.get_executor(), file.string(), 9600);
  std::filesystem::remove(file);
  ASSERT_FALSE(not_tty);
  EXPECT_EQ(not_tty.error(), std::errc::inappropriate_io_control_operation);

  SilentSimulator sim;
  // 12345 is not in the speed table, so configure answers invalid_argument before touching the
  // terminal.
  auto odd_baud = serial::SerialPort::open(io.get_executor(), sim.path(), 12345);
  ASSERT_FALSE(odd_baud);
  EXPECT_EQ(odd_baud.error(), std::errc::invalid_argument);
}

TEST(SerialPort, AppliesRaw8N1WithoutFlowControl) {
  asio::io_context io;
  SilentSimulator sim;
  auto port = open_port(io, sim.path(), 115200);
  // A separate descriptor reads the settings the port left on the terminal.
  const int fd = ::open(sim.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios settings{};
  ASSERT_EQ(::tcgetattr(fd, &settings), 0);
  ::close(fd);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  // ICRNL and INLCR cleared means CR and LF pass through unchanged.
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | INLCR), 0u);
  EXPECT_EQ(settings.c_iflag & (IGNBRK | IGNPAR), static_cast<tcflag_t>(IGNBRK | IGNPAR));
  // No echo, line editing or signal characters.
  EXPECT_EQ(settings.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B115200));
}

TEST(SerialPort, WritesWholeBuffersAndReadsWhatArrives) {
  asio::io_context io;
  EchoSimulator sim;
  auto port = open_port(io, sim.path());
  // The echo comes back in pieces of at most 256 bytes and is gathered until all 3000 arrive.
  const std::string payload(3000, 'x');
  auto received = run(io, [&]() -> asio::awaitable<std::string> {
    // A zero error_code converts to false, so this asserts success.
    EXPECT_FALSE(co_await port.write_all(payload, serial::Clock::now() + 10s));
    std::string got;
    char buffer[256];
    while (got.size() < payload.size()) {
      auto count = co_await port.read_some(buffer, serial::Clock::now() + 2s);
      // Stops on an error or a 2 s silence, so a lost echo fails the comparison instead of hanging
      // the test.
      if (!count || *count == 0) break;
      got.append(buffer, *count);
    }
    co_return got;
  }());
  EXPECT_EQ(received, payload);
}

TEST(SerialPort, ReadAnswersZeroAtTheDeadline) {
  asio::io_context io;
  SilentSimulator sim;
  auto port = open_port(io, sim.path());
  auto count = run(io, [&]() -> asio::awaitable<std::expected<std::size_t, std::error_code>> {
    char buffer[16];
    // Nothing ever arrives, so after 20 ms read_some answers 0 rather than an error.
    co_return co_await port.read_some(buffer, serial::Clock::now() + 20ms);
  }());
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0u);
}

TEST(SerialPort, DiscardDropsBytesNotYetRead) {
  asio::io_context io;
  SilentSimulator sim;
  // A second descriptor on the same tty (opened before the port takes it for
  // itself) shows when the stale bytes are there without consuming them.
  const int watcher = ::open(sim.path().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(watcher, 0);
  auto port = open_port(io, sim.path());
  sim.send("stale");
  pollfd arrival{watcher, POLLIN, 0};
  // Waits up to 10 s until "stale" is readable on the tty. The discard below then cannot run
  // before the bytes land.
  EXPECT_EQ(::poll(&arrival, 1, 10'000), 1);
  ::close(watcher);
  auto after_discard = run(io, [&]() -> asio::awaitable<std::size_t> {
    char buffer[16];
    // Flushes input and output (TCIOFLUSH).
    EXPECT_FALSE(port.discard_buffers());
    auto count = co_await port.read_some(buffer, serial::Clock::now() + 20ms);
    // An error shows up as 999 and fails the check. Only a read that timed out with nothing gives
    // 0.
    co_return count.value_or(999);
  }());
  EXPECT_EQ(after_discard, 0u);
}

TEST(SerialPort, UnpluggedPeerIsAReadErrorNotASilence) {
  asio::io_context io;
  SilentSimulator sim;
  auto port = open_port(io, sim.path());
  // Asio reports a zero-byte read as eof, and read_some passes that on as an error instead of
  // answering 0.
  sim.unplug();
  auto count = run(io, [&]() -> asio::awaitable<std::expected<std::size_t, std::error_code>> {
    char buffer[16];
    co_return co_await port.read_some(buffer, serial::Clock::now() + 5s);
  }());
  EXPECT_FALSE(count);
}

TEST(SerialPort, SamePathOpensAgainAfterClose) {
  asio::io_context io;
  SilentSimulator sim;
  auto first = open_port(io, sim.path());
  // close() drops the exclusive claim (TIOCNXCL), so the second open below does not meet it.
  first.close();
  auto second = serial::SerialPort::open(io.get_executor(), sim.path(), 9600);
  EXPECT_TRUE(second);
}

TEST(SerialPort, WriteOnAStoppedLineFailsAtItsDeadlineAndThePortStillCloses) {
  asio::io_context io;
  EchoSimulator sim;
  auto port = open_port(io, sim.path());
  // hold_output(true) gives the stopped line the test name describes.
  sim.hold_output(true);
  const std::string payload(3000, 'x');
  auto stuck = run(io, [&]() -> asio::awaitable<std::error_code> {
    // Pending output blocks the write, and after 50 ms write_all answers write_timed_out().
    co_return co_await port.write_all(payload, serial::Clock::now() + 50ms);
  }());
  EXPECT_EQ(stuck, serial::write_timed_out());
  // The message comes from the serial error category.
  EXPECT_EQ(stuck.message(), "write timed out");
  // close() flushes pending output first, so it returns even though the line never took the bytes.
  port.close();
  sim.hold_output(false);
  // A fresh port on the same path echoes normally once output is released.
  auto again = open_port(io, sim.path());
  auto echoed = run(io, [&]() -> asio::awaitable<std::string> {
    EXPECT_FALSE(co_await again.write_all("xyz", serial::Clock::now() + 10s));
    std::string got;
    char buffer[16];
    while (got.size() < 3) {
      auto count = co_await again.read_some(buffer, serial::Clock::now() + 10s);
      if (!count || *count == 0) break;
      got.append(buffer, *count);
    }
    co_return got;
  }());
  EXPECT_EQ(echoed, "xyz");
}
