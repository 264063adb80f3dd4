#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <future>

#include "lib/host_commands.hpp"

namespace kx4800::core {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// Glibc refuses this name itself (not a valid host name), so the test sends
// no query to any name server yet exercises a name that does not resolve.
constexpr const char* kUnresolvable = "no-such-host!.invalid";

class WaitForPort : public ::testing::Test {
 protected:
  // A port on 127.0.0.1 that refuses connections: bound, never listening.
  tcp::acceptor refusing() {
    tcp::acceptor acceptor(io, tcp::v4());
    acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
    return acceptor;
  }

  bool wait(const std::string& host, std::uint16_t port, std::uint64_t timeout_ms,
            std::uint64_t interval_ms) {
    auto answer = asio::co_spawn(io, wait_for_port(host, port, timeout_ms, interval_ms), asio::use_future);
    io.restart();
    io.run_for(60s);
    if (answer.wait_for(0s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return false;
    }
    return answer.get();
  }

  asio::io_context io;
};

TEST_F(WaitForPort, ListeningPortAnswersTrue) {
  tcp::acceptor listening(io, {asio::ip::make_address("127.0.0.1"), 0});
  std::uint16_t port = listening.local_endpoint().port();
  EXPECT_TRUE(wait("127.0.0.1", port, 0, 10000));  // the one attempt suffices
  // "localhost" may resolve to ::1 first; every resolved address is tried.
  // Roomy attempts: a loaded machine may be slow to run the lookup.
  EXPECT_TRUE(wait("localhost", port, 20000, 2000));
}

TEST_F(WaitForPort, PortThatNeverOpensAnswersFalseAtTheDeadline) {
  auto closed = refusing();
  std::uint16_t port = closed.local_endpoint().port();
  struct Case {
    std::string host;
    std::uint64_t timeout_ms, interval_ms;
  };
  for (const Case& c : {Case{"127.0.0.1", 0, 200}, Case{"127.0.0.1", 30, 0}, Case{"127.0.0.1", 60, 20},
                        Case{kUnresolvable, 0, 0}, Case{kUnresolvable, 40, 10}}) {
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait(c.host, port, c.timeout_ms, c.interval_ms)) << c.host << " " << c.timeout_ms;
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(c.timeout_ms));
  }
}

TEST_F(WaitForPort, PortThatOpensDuringTheWaitAnswersTrue) {
  auto later = refusing();
  std::uint16_t port = later.local_endpoint().port();
  asio::steady_timer open_soon(io, 150ms);
  open_soon.async_wait([&](asio::error_code) { later.listen(); });
  EXPECT_TRUE(wait("127.0.0.1", port, 20000, 20));
}

TEST_F(WaitForPort, HugeTimesDoNotOverflowTheClock) {
  tcp::acceptor listening(io, {asio::ip::make_address("127.0.0.1"), 0});
  EXPECT_TRUE(wait("127.0.0.1", listening.local_endpoint().port(), UINT64_MAX, UINT64_MAX));
}

}  // namespace
}  // namespace kx4800::core
