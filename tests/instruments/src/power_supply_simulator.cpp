/*
 * Cuts the incoming byte stream into 8-byte Modbus RTU requests, checks each one's CRC and unit
 * id, and builds the answer PDU from a 65536-word register array. A queued fault, one per answered
 * request, then changes how the reply frame is built or sent. Registers, records and faults are
 * shared with test threads under the simulator's lock, which on_bytes holds except while a
 * held-back frame waits.
 */
#include "kx4800/simulators/power_supply_simulator.hpp"

#include <algorithm>
#include <optional>

#include "kx4800/drivers/overloaded.hpp"

namespace kx4800::simulators {
namespace {

using kx4800::drivers::Overloaded;

// Builds at compile time each byte value's CRC contribution, using the reflected polynomial 0xA001
// of CRC-16/MODBUS.
constexpr std::array<std::uint16_t, 256> make_crc_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned n = 0; n < 256; ++n) {
    std::uint16_t crc = static_cast<std::uint16_t>(n);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    table[n] = crc;
  }
  return table;
}
constexpr auto kCrcTable = make_crc_table();

std::uint16_t word(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                    static_cast<unsigned char>(bytes[at + 1]));
}

void append_word(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xFF));
}

}  // namespace

std::uint16_t modbus_crc(std::string_view bytes) {
  std::uint16_t crc = 0xFFFF;
  for (unsigned char byte : bytes)
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFF]);
  return crc;
}

// The CRC goes out low byte first, unlike register words: a CRC of 0x1234 appends 0x34 then 0x12.
std::string with_crc(std::string body) {
  const std::uint16_t crc = modbus_crc(body);
  body.push_back(static_cast<char>(crc & 0xFF));
  body.push_back(static_cast<char>(crc >> 8));
  return body;
}

PowerSupplySimulator::PowerSupplySimulator() {
  // 32.00 V, 10.000 A, 320 W: voltage decimals 2, current 3, power 0.
  registers_[0x0003] = 0x0BB8;
  registers_[0x0004] = 0x0001;
  registers_[0x0005] = 0x0230;
  registers_[0x0014] = 3200;
  registers_[0x0015] = 10000;
  registers_[0x0016] = 0;
  registers_[0x0017] = 320;
  // Registers are filled before start, so the reader thread never sees the defaults half set.
  start();
}

PowerSupplySimulator::~PowerSupplySimulator() { stop(); }

void PowerSupplySimulator::set_register(std::uint16_t address, std::uint16_t value) {
  std::lock_guard lock(mutex_);
  registers_[address] = value;
}

std::uint16_t PowerSupplySimulator::get_register(std::uint16_t address) {
  std::lock_guard lock(mutex_);
  return registers_[address];
}

void PowerSupplySimulator::queue_fault(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

std::vector<std::string> PowerSupplySimulator::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> PowerSupplySimulator::writes() {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::string PowerSupplySimulator::answer(const std::string& request) {
  const auto function = static_cast<unsigned char>(request[1]);
  const std::uint16_t address = word(request, 2);
  const std::uint16_t value = word(request, 4);
  std::string pdu;
  // Read holding registers: the count must be 1 to 125 and must not run past the last register, so
  // address 0xFFFF allows a count of 1 but not 2.
  if (function == 0x03 && value >= 1 && value <= 125 && address + value <= 0x10000) {
    pdu.push_back(0x03);
    // The byte count is at most 250, so it fits in one byte.
    pdu.push_back(static_cast<char>(2 * value));
    for (std::uint32_t i = 0; i < value; ++i) append_word(pdu, registers_[address + i]);
  } else if (function == 0x06) {
    registers_[address] = value;
    writes_.emplace_back(address, value);
    // A write is answered with its own function, address and value.
    pdu = request.substr(1, 5);
  } else {
    // Any other request gets an exception reply: code 03 for a bad read range, 01 for any other
    // function.
    pdu = {static_cast<char>(function | 0x80), function == 0x03 ? '\x03' : '\x01'};
  }
  return pdu;
}

void PowerSupplySimulator::on_bytes(std::string_view bytes) {
  pending_.append(bytes);
  // Both requests the supply understands are 8 bytes long.
  while (pending_.size() >= 8) {
    std::string request = pending_.substr(0, 8);
    pending_.erase(0, 8);
    const auto received_crc = static_cast<std::uint16_t>(static_cast<unsigned char>(request[6]) |
                                                         (static_cast<unsigned char>(request[7]) << 8));
    if (modbus_crc(std::string_view(request).substr(0, 6)) != received_crc) {
      // Clearing the whole buffer also drops bytes already received after the damaged frame, so
      // framing restarts with the next bytes to arrive.
      pending_.clear();  // a slave ignores a damaged frame
      continue;
    }
    requests_.push_back(request);
    // Frames for another unit are recorded but neither answered nor allowed to consume a fault.
    if (static_cast<unsigned char>(request[0]) != unit_id_) continue;
    // A write takes effect before faults apply, so even a silenced or damaged reply leaves the
    // register written.
    std::string pdu = answer(request);
    std::uint8_t reply_unit = unit_id_;
    std::string suffix;
    std::optional<std::size_t> truncate;
    std::optional<HoldBack> hold_back;
    bool corrupt = false;
    bool silent = false;
    std::optional<std::string> raw;
    if (!faults_.empty()) {
      Fault fault = std::move(faults_.front());
      faults_.pop_front();
      std::visit(Overloaded{
                     [&](CorruptCrc) { corrupt = true; },
                     [&](WrongUnitId f) { reply_unit = f.unit_id; },
                     [&](Exception f) {
                       pdu = {static_cast<char>(request[1] | 0x80), static_cast<char>(f.code)};
                     },
                     [&](Truncate f) { truncate = f.bytes; },
                     [&](Trailing f) { suffix = f.bytes; },
                     [&](HoldBack f) {
                       if (!f.pdu.empty()) pdu = f.pdu;
                       hold_back = std::move(f);
                     },
                     [&](Silence) { silent = true; },
                     [&](ReplacePdu f) { pdu = f.pdu; },
                     [&](RawBytes f) { raw = f.bytes; },
                 },
                 fault);
    }
    if (silent) continue;
    std::string frame = raw ? *raw : with_crc(static_cast<char>(reply_unit) + pdu);
    if (corrupt) frame.back() = static_cast<char>(frame.back() ^ 0xFF);
    if (truncate) frame.resize(std::min(*truncate, frame.size()));
    frame += suffix;
    if (hold_back) {
      // A 7-byte frame holding back 3 sends 4 bytes now and 3 after the delay; holding back more
      // than the frame sends nothing at first.
      const std::size_t split = frame.size() - std::min(hold_back->bytes, frame.size());
      reply(std::string_view(frame).substr(0, split));
      // The lock is released for the pause, so test threads can read state or queue faults
      // meanwhile.
      pause_unlocked(hold_back->delay);
      reply(std::string_view(frame).substr(split));
    } else {
      reply(frame);
    }
  }
}

}  // namespace kx4800::simulators
