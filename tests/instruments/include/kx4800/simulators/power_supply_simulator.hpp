#pragma once
// An HM310P bench supply on a pseudo-terminal: a Modbus RTU slave (functions
// 03 and 06) over a register map with the supply's ratings and decimal places.
// Faults can be queued, one per request: corrupted CRC, another unit id, an
// exception, a cut-short frame, trailing bytes, a late frame end, silence or
// raw bytes.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kx4800/simulators/pty_simulator.hpp"

namespace kx4800::simulators {

// CRC-16/MODBUS, table-driven (independent of the driver's bitwise form).
std::uint16_t modbus_crc(std::string_view bytes);
// `body` followed by its CRC, low byte first.
std::string with_crc(std::string body);

class PowerSupplySimulator : public PtySimulator {
 public:
  struct CorruptCrc {};
  struct WrongUnitId {
    std::uint8_t unit_id;
  };
  struct Exception {
    std::uint8_t code;
  };
  // Sends only the first `bytes` bytes of the answer.
  struct Truncate {
    std::size_t bytes;
  };
  // Appends bytes after the valid answer.
  struct Trailing {
    std::string bytes;
  };
  // Sends the answer without its last `bytes` bytes, and those `delay` later;
  // a `pdu` that is set is answered instead of the real one.
  struct HoldBack {
    std::size_t bytes;
    std::chrono::milliseconds delay;
    std::string pdu;
  };
  struct Silence {};
  // Answers this PDU (unit id and CRC added) instead of the real one.
  struct ReplacePdu {
    std::string pdu;
  };
  // Sends exactly these bytes.
  struct RawBytes {
    std::string bytes;
  };
  using Fault = std::variant<CorruptCrc, WrongUnitId, Exception, Truncate, Trailing, HoldBack, Silence,
                             ReplacePdu, RawBytes>;

  PowerSupplySimulator();
  ~PowerSupplySimulator() override;

  void set_register(std::uint16_t address, std::uint16_t value);
  [[nodiscard]] std::uint16_t get_register(std::uint16_t address);
  // Applied to the next requests, one each, in order.
  void queue_fault(Fault fault);
  // Every valid request frame received.
  std::vector<std::string> requests();
  // Every (address, value) written by function 06.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> writes();

 protected:
  void on_bytes(std::string_view bytes) override;

 private:
  std::string answer(const std::string& request);

  std::uint8_t unit_id_ = 1;
  std::array<std::uint16_t, 0x10000> registers_{};
  std::deque<Fault> faults_;
  std::string pending_;
  std::vector<std::string> requests_;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> writes_;
};

}  // namespace kx4800::simulators
