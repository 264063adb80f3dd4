#pragma once
// A Modbus RTU master on one serial port: one request and answer at a time,
// functions 03 (read holding registers) and 06 (write single register).
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "hm310p/error.hpp"
#include "hm310p/rtu.hpp"
#include "kx4800/platform/runtime/async_mutex.hpp"
#include "kx4800/platform/serial/serial_port.hpp"

namespace hm310p {

// Sends `request_pdu` to `unit_id` and answers the PDU of the answer frame,
// read to the length its function code gives and checked by its CRC, received
// within `timeout`.
asio::awaitable<std::expected<Bytes, Error>> transact(kx4800::platform::serial::SerialPort& port,
                                                      std::uint8_t unit_id, std::chrono::nanoseconds timeout,
                                                      std::span<const std::uint8_t> request_pdu);

std::expected<std::vector<std::uint16_t>, Error> parse_read_holding_registers(
    std::span<const std::uint8_t> answer, std::uint16_t count);

class Client {
 public:
  Client(kx4800::platform::serial::SerialPort port, std::uint8_t slave, std::chrono::nanoseconds timeout);

  asio::awaitable<std::expected<std::vector<std::uint16_t>, Error>> read_holding_registers(
      std::uint16_t start, std::uint16_t count);
  asio::awaitable<std::expected<void, Error>> write_single_register(std::uint16_t address,
                                                                    std::uint16_t value);

  // Releases the port.
  void close();

 private:
  struct Inner {
    kx4800::platform::serial::SerialPort port;
  };
  struct State {
    kx4800::platform::runtime::AsyncMutex mutex;
    Inner inner;
    std::uint8_t slave;
    std::chrono::nanoseconds timeout;
  };
  std::unique_ptr<State> state_;
};

}  // namespace hm310p
