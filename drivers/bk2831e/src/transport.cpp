/*
 * Frames newline-terminated exchanges over a serial port held in one shared TransportState, and
 * every public call holds its async mutex. write_raw first waits out the quiet time the previous
 * exchange recorded, and read_line keeps unread bytes in line_buffer between calls. query retries
 * after timeouts and garbled echoes, draining the line first. flush clears the buffer, the port
 * and the settle so that nothing is pending.
 */
#include "bk2831e/transport.hpp"

#include <algorithm>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "kx4800/drivers/text.hpp"
#include "kx4800/platform/text/quote.hpp"

namespace bk2831e {
namespace {

using kx4800::platform::serial::Clock;
using kx4800::platform::serial::SerialPort;
using State = ScpiTransport::TransportState;
using namespace std::chrono_literals;

constexpr std::size_t kLineChunk = 256;
constexpr std::size_t kDrainChunk = 4096;
// A drain ends once this long passes with no bytes, and in any case after kDrainLimit or
// kDrainMaxBytes (65,536 bytes).
constexpr auto kDrainQuiet = 10ms;
constexpr auto kDrainLimit = 250ms;
constexpr std::size_t kDrainMaxBytes = 16 * kDrainChunk;
// Quiet time after a successful query, kept by the next write.
constexpr auto kQueryQuiet = 5ms;
constexpr int kAttempts = 3;

asio::awaitable<void> sleep_for(SerialPort& port, std::chrono::nanoseconds duration) {
  // A ready time already past gives a non-positive duration, so the write goes out at once.
  if (duration <= 0ns) co_return;
  asio::steady_timer timer(port.get_executor(), duration);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<std::expected<void, Error>> write_raw(State& state, std::string_view command) {
  if (state.settle) {
    // The ready time is since plus quiet; e.g. a range set at t with 500 ms makes a write at t+200
    // ms sleep 300 ms.
    const auto ready_at = state.settle->since + state.settle->quiet;
    co_await sleep_for(state.port, ready_at - Clock::now());
  }
  std::string line(command);
  line.push_back('\n');
  if (auto error = co_await state.port.write_all(line, Clock::now() + state.timeout))
    co_return std::unexpected(Error{Error::Io{error}});
  co_return std::expected<void, Error>{};
}

asio::awaitable<std::expected<std::string, Error>> read_line(State& state, std::string_view what) {
  const auto deadline = Clock::now() + state.timeout;
  const auto timed_out = [&] {
    return std::unexpected(
        Error{Error::Timeout{std::string(what), std::exchange(state.line_buffer, {}), state.timeout}});
  };
  for (;;) {
    if (const std::size_t end = state.line_buffer.find('\n'); end != std::string::npos) {
      std::string line(kx4800::drivers::trim_whitespace(std::string_view(state.line_buffer).substr(0, end)));
      // Only bytes up to the first newline are consumed; the rest stays for the next call, e.g. an
      // echo and its answer arriving in one read.
      state.line_buffer.erase(0, end + 1);
      co_return line;
    }
    if (Clock::now() >= deadline) co_return timed_out();
    char chunk[kLineChunk];
    auto count = co_await state.port.read_some(chunk, deadline);
    if (!count) co_return std::unexpected(Error{Error::Io{count.error()}});
    state.line_buffer += kx4800::drivers::utf8_lossy(std::string_view(chunk, *count));
  }
}

// Reads and throws away bytes until a `quiet` window passes without any. A
// line that keeps chattering never goes quiet, so the drain also ends after
// kDrainLimit or kDrainMaxBytes.
asio::awaitable<void> drain_stale_bytes(SerialPort& port, std::chrono::nanoseconds quiet) {
  const auto give_up = Clock::now() + kDrainLimit;
  for (std::size_t drained = 0; drained < kDrainMaxBytes;) {
    const auto now = Clock::now();
    if (now >= give_up) co_return;
    char chunk[kDrainChunk];
    auto count = co_await port.read_some(chunk, std::min(now + quiet, give_up));
    // A failed or empty read ends the drain, and no error is reported.
    if (!count || *count == 0) co_return;
    drained += *count;
  }
}

}  // namespace

EchoClass classify_echo(std::string_view command, std::string_view line) {
  const std::string c = kx4800::drivers::ascii_upper(kx4800::drivers::trim_whitespace(command));
  const std::string r = kx4800::drivers::ascii_upper(kx4800::drivers::trim_whitespace(line));
  if (r == c) return EchoClass::ExactEcho;
  // Commands shorter than two characters match only exactly.
  if (c.size() < 2) return EchoClass::NotEcho;
  // A line that is a prefix of the command, or that begins with the command's first two
  // characters, is a damaged echo; e.g. for ":FETC?" the lines ":FE", ":FUNC?" and an empty line
  // are partial, while "+2.5" is the answer.
  if (c.starts_with(r) || r.starts_with(std::string_view(c).substr(0, 2))) return EchoClass::PartialEcho;
  return EchoClass::NotEcho;
}

std::expected<ScpiTransport, Error> ScpiTransport::open(const asio::any_io_executor& executor,
                                                        const std::string& path, std::uint32_t baud,
                                                        std::chrono::nanoseconds timeout,
                                                        std::chrono::nanoseconds retry_pause) {
  auto port = SerialPort::open(executor, path, baud);
  if (!port) return std::unexpected(Error{Error::Io{port.error()}});
  auto state = std::shared_ptr<TransportState>(
      new TransportState{std::move(*port), {}, timeout, std::nullopt, retry_pause, {}});
  return ScpiTransport(std::move(state));
}

asio::awaitable<std::expected<std::string, Error>> ScpiTransport::query(std::string command) {
  State& state = *state_;
  auto guard = co_await state.mutex.lock();
  std::optional<Error> last_error;
  // Attempt 0 writes at once, attempt 1 waits retry_pause and attempt 2 waits twice that, each
  // after dropping buffered and stale bytes.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) {
      state.line_buffer.clear();
      co_await drain_stale_bytes(state.port, kDrainQuiet);
      co_await sleep_for(state.port, attempt * state.retry_pause);
    }
    if (auto written = co_await write_raw(state, command); !written) {
      // A write failure ends the query at once, with no further attempts.
      co_return std::unexpected(Error{Error::Protocol{
          command, "write failed on attempt " + std::to_string(attempt) + ": " + written.error().message()}});
    }
    auto line = co_await read_line(state, command);
    if (!line) {
      last_error = std::move(line.error());
      // Timeouts and read errors are kept and retried; after the third attempt the last one is
      // returned.
      continue;
    }
    std::string answer;
    switch (classify_echo(command, *line)) {
      case EchoClass::ExactEcho: {
        auto next = co_await read_line(state, command);
        if (!next) {
          last_error = std::move(next.error());
          continue;
        }
        answer = std::move(*next);
        break;
      }
      case EchoClass::PartialEcho:
        last_error = Error{Error::Protocol{command, "partial echo on attempt " + std::to_string(attempt) +
                                                        ": " + kx4800::platform::text::quote(*line)}};
        continue;
      case EchoClass::NotEcho:
        answer = std::move(*line);
        break;
    }
    // Only a successful query records a settle, so the following write waits kQueryQuiet from now.
    state.settle = TransportState::Settle{Clock::now(), kQueryQuiet};
    co_return answer;
  }
  co_return std::unexpected(std::move(*last_error));
}

asio::awaitable<std::expected<void, Error>> ScpiTransport::send_with_settle(std::string command,
                                                                            std::chrono::nanoseconds settle) {
  State& state = *state_;
  auto guard = co_await state.mutex.lock();
  if (auto written = co_await write_raw(state, command); !written) co_return written;
  // The acknowledgement says nothing useful; only its absence is an error.
  if (auto acknowledged = co_await read_line(state, command); !acknowledged)
    co_return std::unexpected(std::move(acknowledged.error()));
  // The quiet is counted from the acknowledgement, and a set-up command gets only one attempt.
  state.settle = TransportState::Settle{Clock::now(), settle};
  co_return std::expected<void, Error>{};
}

asio::awaitable<void> ScpiTransport::flush() {
  State& state = *state_;
  auto guard = co_await state.mutex.lock();
  // Errors from the line-feed write and the discards are ignored, which keeps flush from failing.
  state.line_buffer.clear();
  (void)co_await state.port.write_all("\n", Clock::now() + state.timeout);
  (void)state.port.discard_buffers();
  (void)state.port.discard_input();
  state.line_buffer.clear();
  co_await drain_stale_bytes(state.port, kDrainQuiet);
  // With no settle left, the next write is not delayed.
  state.settle.reset();
}

}  // namespace bk2831e
