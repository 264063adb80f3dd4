/*
 * Waits for a TCP port to accept connections by repeated attempts, run on a strand of its own.
 * Each attempt resolves the host and connects under a single time limit of one interval. A failed
 * attempt is followed by a pause of one interval. The loop answers false once an attempt fails at
 * or after the overall deadline. All deadlines saturate at the clock's maximum, so very large
 * timeouts cannot overflow.
 */
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <memory>

#include "lib/host_commands.hpp"

namespace kx4800::core {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;
// This completion token delivers errors as values, so a failed resolve, connect or timer wait
// never throws into the coroutine.
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

// now + ms without overflowing the clock (a page may pass any 64-bit value).
Clock::time_point saturating_after(Clock::time_point now, std::uint64_t ms) {
  // Example: if now is 5 ms before the maximum, room is 5, and any ms of 5 or more yields the
  // maximum itself.
  auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
  if (ms >= static_cast<std::uint64_t>(room)) return Clock::time_point::max();
  return now + std::chrono::milliseconds(ms);
}

// The system resolver cannot be interrupted, so a name lookup that outlives
// its attempt is abandoned: its handler keeps this state alive and finds
// nobody waiting. Everything here runs on one strand.
struct PendingLookup {
  explicit PendingLookup(const asio::any_io_executor& executor) : resolver(executor), wakeup(executor) {}
  tcp::resolver resolver;
  asio::steady_timer wakeup;
  bool done = false;
  asio::error_code error;
  tcp::resolver::results_type endpoints;
};

// One attempt, resolution and connection together, over by `attempt_end`.
asio::awaitable<bool> attempt_connection(const std::string& host, std::uint16_t port,
                                         Clock::time_point attempt_end) {
  auto executor = co_await asio::this_coro::executor;
  auto lookup = std::make_shared<PendingLookup>(executor);
  // The timer serves both as the attempt's limit and as the wake-up: the resolve handler cancels
  // it, which ends the wait early.
  lookup->wakeup.expires_at(attempt_end);
  lookup->resolver.async_resolve(host, std::to_string(port), tcp::resolver::numeric_service,
                                 [lookup](asio::error_code error, tcp::resolver::results_type endpoints) {
                                   lookup->error = error;
                                   lookup->endpoints = std::move(endpoints);
                                   lookup->done = true;
                                   lookup->wakeup.cancel();
                                 });
  co_await lookup->wakeup.async_wait(kNoThrow);
  // done is still false when the timer ran out first. The abandoned handler may run later and
  // still finds its shared state alive.
  if (!lookup->done || lookup->error) co_return false;

  // Every resolved address is tried in turn until one accepts.
  tcp::socket socket(executor);
  asio::steady_timer attempt_timer(executor, attempt_end);
  // The connection races the attempt timer, and the first to finish cancels the other.
  auto outcome = co_await (asio::async_connect(socket, lookup->endpoints, kNoThrow) ||
                           attempt_timer.async_wait(kNoThrow));
  // Index 1 means the attempt time ran out before any address accepted.
  if (outcome.index() != 0) co_return false;
  auto [error, endpoint] = std::get<0>(outcome);
  asio::error_code ignored;
  // The connection is only a probe, so it is closed at once and any close error is ignored.
  socket.close(ignored);
  co_return !error;
}

asio::awaitable<bool> wait_on_strand(std::string host, std::uint16_t port, std::uint64_t timeout_ms,
                                     std::uint64_t interval_ms) {
  // An interval of 0 becomes 1 ms, so neither attempts nor pauses run with no wait at all.
  const std::uint64_t interval = interval_ms == 0 ? 1 : interval_ms;
  const auto deadline = saturating_after(Clock::now(), timeout_ms);
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (;;) {
    // The deadline is checked after the attempt, so even a timeout of 0 gets one attempt.
    if (co_await attempt_connection(host, port, saturating_after(Clock::now(), interval))) co_return true;
    if (Clock::now() >= deadline) co_return false;
    pause.expires_at(saturating_after(Clock::now(), interval));
    co_await pause.async_wait(kNoThrow);
  }
}

}  // namespace

asio::awaitable<bool> wait_for_port(std::string host, std::uint16_t port, std::uint64_t timeout_ms,
                                    std::uint64_t interval_ms) {
  // The strand puts the PendingLookup handlers and the loop in one order of execution. The caller
  // awaits the spawned task's result.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(strand, wait_on_strand(std::move(host), port, timeout_ms, interval_ms),
                                    asio::use_awaitable);
}

}  // namespace kx4800::core
