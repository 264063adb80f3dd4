#include "hm310p/modbus.hpp"

#include <algorithm>
#include <optional>

namespace hm310p {
namespace {

using kx4800::platform::serial::Clock;
using namespace std::chrono_literals;

constexpr auto kReadSlice = 50ms;
constexpr std::size_t kReadChunk = 256;
// Longer than any answer (a read of 125 registers is 255 bytes).
constexpr std::size_t kMaxReceived = 512;

std::uint8_t high(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }
std::uint8_t low(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

// The frame length an answer announces by its function code, once enough of it
// is in: an exception and the two functions the supply speaks have fixed
// shapes. Empty for any other function code.
std::optional<std::size_t> announced_length(std::span<const std::uint8_t> received) {
  if (received.size() < 2) return std::nullopt;
  const std::uint8_t function = received[1];
  if ((function & 0x80) != 0) return 5;
  if (function == 0x06) return 8;
  if (function == 0x03 && received.size() >= 3) return 5 + std::size_t{received[2]};
  return std::nullopt;
}

// Where the frame in `received` ends, if it is complete; `before` bytes were
// in before the latest read. A frame ends at the length its function code
// announces: shorter lengths are never tried, since an answer whose CRC ends
// in 0x00 passes the check without its last byte too. Bytes after the frame
// are strays (the next exchange would discard them anyway). When the announced
// length does not hold, or there is none, the frame ends at the first longer
// length whose CRC holds, the whole buffer first.
std::optional<std::size_t> frame_end(std::span<const std::uint8_t> received, std::size_t before) {
  std::size_t shortest = std::max<std::size_t>(4, before + 1);
  if (const auto announced = announced_length(received)) {
    if (received.size() < *announced) return std::nullopt;
    if (has_valid_crc(received.first(*announced))) return *announced;
    shortest = std::max(shortest, *announced + 1);
  }
  if (received.size() < shortest) return std::nullopt;
  if (has_valid_crc(received)) return received.size();
  for (std::size_t end = shortest; end < received.size(); ++end) {
    if (has_valid_crc(received.first(end))) return end;
  }
  return std::nullopt;
}

// Collects bytes until they form a whole frame or the time-out passes; at the
// time-out a buffer whose CRC holds is taken as it is, so a short answer is
// reported by the checks of its function. Past kMaxReceived bytes no answer
// can be among them any more: the rest is only counted, until the time-out.
asio::awaitable<std::expected<Bytes, Error>> receive_frame(kx4800::platform::serial::SerialPort& port,
                                                           std::chrono::nanoseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Bytes received;
  std::size_t total = 0;
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) {
      if (received.size() >= 4 && has_valid_crc(received)) co_return received;
      if (total == 0) co_return std::unexpected(Error{Error::Timeout{timeout}});
      co_return std::unexpected(Error{Error::NoValidFrame{timeout, total}});
    }
    const auto slice_end = std::min<Clock::time_point>(deadline, now + kReadSlice);
    char chunk[kReadChunk];
    auto count = co_await port.read_some(chunk, slice_end);
    if (!count) co_return std::unexpected(Error{Error::Io{"read serial frame", count.error()}});
    total += *count;
    if (*count == 0 || received.size() >= kMaxReceived) continue;
    const std::size_t before = received.size();
    received.insert(received.end(), chunk, chunk + std::min(*count, kMaxReceived - before));
    if (const auto end = frame_end(received, before)) {
      received.resize(*end);
      co_return received;
    }
  }
}

}  // namespace

asio::awaitable<std::expected<Bytes, Error>> transact(kx4800::platform::serial::SerialPort& port,
                                                      std::uint8_t unit_id, std::chrono::nanoseconds timeout,
                                                      std::span<const std::uint8_t> request_pdu) {
  const Bytes frame = wrap_rtu(unit_id, request_pdu);
  // Whatever a failed or late exchange left behind must not reach this one.
  if (auto error = port.discard_buffers())
    co_return std::unexpected(Error{Error::Io{"discard serial buffers", error}});
  const std::string_view bytes(reinterpret_cast<const char*>(frame.data()), frame.size());
  if (auto error = co_await port.write_all(bytes, Clock::now() + timeout))
    co_return std::unexpected(Error{Error::Io{"write serial frame", error}});
  auto received = co_await receive_frame(port, timeout);
  if (!received) co_return std::unexpected(received.error());
  auto unwrapped = unwrap_rtu(*received);
  if (!unwrapped) co_return std::unexpected(unwrapped.error());
  auto& [answer_unit, pdu] = *unwrapped;
  if (answer_unit != unit_id) co_return std::unexpected(Error{Error::UnitIdMismatch{unit_id, answer_unit}});
  if (pdu.size() >= 2 && (pdu[0] & 0x80) != 0)
    co_return std::unexpected(Error{Error::Exception{static_cast<std::uint8_t>(pdu[0] & 0x7F), pdu[1]}});
  co_return std::move(pdu);
}

std::expected<std::vector<std::uint16_t>, Error> parse_read_holding_registers(
    std::span<const std::uint8_t> answer, std::uint16_t count) {
  const std::size_t n = answer.size();
  if (n == 0) return std::unexpected(Error{Error::ResponseTooShort{2, 0}});
  if (answer[0] != 0x03) return std::unexpected(Error{Error::UnexpectedFunction{0x03, answer[0]}});
  if (n == 1) return std::unexpected(Error{Error::ResponseTooShort{2, 1}});
  const std::size_t byte_count = answer[1];
  const std::size_t expected_count = 2u * count;
  if (byte_count != expected_count)
    return std::unexpected(Error{Error::ByteCountMismatch{expected_count, byte_count}});
  if (n < byte_count + 2) return std::unexpected(Error{Error::ResponseTooShort{byte_count + 2, n}});
  if (n > byte_count + 2) return std::unexpected(Error{Error::LengthMismatch{byte_count + 2, n}});
  std::vector<std::uint16_t> registers;
  registers.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    registers.push_back(static_cast<std::uint16_t>((answer[2 + 2 * i] << 8) | answer[3 + 2 * i]));
  return registers;
}

Client::Client(kx4800::platform::serial::SerialPort port, std::uint8_t slave,
               std::chrono::nanoseconds timeout)
    : state_(new State{{}, Inner{std::move(port)}, slave, timeout}) {}

asio::awaitable<std::expected<std::vector<std::uint16_t>, Error>> Client::read_holding_registers(
    std::uint16_t start, std::uint16_t count) {
  auto guard = co_await state_->mutex.lock();
  const Bytes request{0x03, high(start), low(start), high(count), low(count)};
  auto answer = co_await transact(state_->inner.port, state_->slave, state_->timeout, request);
  if (!answer) co_return std::unexpected(answer.error());
  co_return parse_read_holding_registers(*answer, count);
}

asio::awaitable<std::expected<void, Error>> Client::write_single_register(std::uint16_t address,
                                                                          std::uint16_t value) {
  auto guard = co_await state_->mutex.lock();
  const Bytes request{0x06, high(address), low(address), high(value), low(value)};
  auto answer = co_await transact(state_->inner.port, state_->slave, state_->timeout, request);
  if (!answer) co_return std::unexpected(answer.error());
  if (answer->size() != request.size())
    co_return std::unexpected(Error{Error::LengthMismatch{request.size(), answer->size()}});
  if ((*answer)[0] != 0x06) co_return std::unexpected(Error{Error::UnexpectedFunction{0x06, (*answer)[0]}});
  for (std::size_t i = 0; i < request.size(); ++i) {
    if ((*answer)[i] != request[i])
      co_return std::unexpected(Error{Error::EchoMismatch{i, request[i], (*answer)[i]}});
  }
  co_return std::expected<void, Error>{};
}

void Client::close() {
  if (state_) state_->inner.port.close();
}

}  // namespace hm310p
