/*
 * Drives the multimeter through one shared ScpiTransport. The constructor hands copies of the
 * transport, each with its command prefix, to every subsystem, so they all share one port, buffer
 * and mutex. connect flushes the line and checks the identity before returning the client.
 * set_function queries before it writes anything, and fetch repeats its query only when the meter
 * answers with its too-small text.
 */
#include "bk2831e/client.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "kx4800/drivers/text.hpp"

namespace bk2831e {
namespace {

using namespace std::chrono_literals;

// Quiet time kept after a function change before the next command is written.
constexpr auto kFunctionQuiet = 300ms;
constexpr auto kFetchRetryPause = 100ms;
// Total fetch queries, the first one included.
constexpr int kFetchAttempts = 3;

}  // namespace

Bk2831e::Bk2831e(const ScpiTransport& transport)
    : voltage_dc_(transport, ":VOLT:DC"),
      voltage_ac_(transport, ":VOLT:AC"),
      current_dc_(transport, ":CURR:DC"),
      current_ac_(transport, ":CURR:AC"),
      resistance_(transport, ":RES"),
      frequency_(transport, ":FREQ"),
      period_(transport, ":PER"),
      display_(transport),
      transport_(transport) {}

asio::awaitable<std::expected<Bk2831e, Error>> Bk2831e::connect(std::string path) {
  auto transport = ScpiTransport::open(co_await asio::this_coro::executor, path, kBaud, kLineTimeout);
  if (!transport) co_return std::unexpected(std::move(transport.error()));
  co_return co_await connect(std::move(*transport));
}

asio::awaitable<std::expected<Bk2831e, Error>> Bk2831e::connect(ScpiTransport transport) {
  Bk2831e client(transport);
  // The flush discards leftover bytes and any pending settle before the identity query is written.
  co_await transport.flush();
  auto identity = co_await transport.query("*IDN?");
  if (!identity) co_return std::unexpected(std::move(identity.error()));
  if (kx4800::drivers::trim_whitespace(*identity).empty())
    co_return std::unexpected(Error{Error::Protocol{"*IDN?", "empty identity response"}});
  co_return client;
}

asio::awaitable<std::expected<void, Error>> Bk2831e::set_function(MeasurementFunction function) {
  auto answer = co_await transport_.query(":FUNC?");
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto current = parse_measurement_function(*answer);
  if (!current) co_return std::unexpected(Error{Error::Parse{*answer, "measurement function"}});
  // Nothing is written when the meter already reports the wanted function, e.g. a quoted "volt:dc"
  // answer for VoltageDc.
  if (*current == function) co_return std::expected<void, Error>{};
  co_return co_await transport_.send_with_settle(":FUNC " + std::string(to_text(function)), kFunctionQuiet);
}

asio::awaitable<std::expected<double, Error>> Bk2831e::fetch() {
  for (int attempt = 0;; ++attempt) {
    auto answer = co_await transport_.query(":FETC?");
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    auto reading = parse_float("fetch", *answer);
    // Returns on a reading, on any other unparsable text, or on the third query; e.g. answers
    // too-small, too-small, "+2.5" give three queries and 2.5.
    if (reading || !is_retryable_fetch_parse_response(*answer) || attempt + 1 >= kFetchAttempts)
      co_return reading;
    asio::steady_timer pause(co_await asio::this_coro::executor, kFetchRetryPause);
    co_await pause.async_wait(asio::use_awaitable);
  }
}

}  // namespace bk2831e
