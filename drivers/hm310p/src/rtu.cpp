/*
 * Builds and checks Modbus RTU frames. wrap_rtu puts the unit ID before a PDU and appends the CRC,
 * low byte first. validate_crc recomputes the CRC over all but the last two bytes and compares it
 * with them. unwrap_rtu runs that check before splitting the frame into its unit ID and PDU.
 */
#include "hm310p/rtu.hpp"

namespace hm310p {

// The standard CRC-16/MODBUS: start at 0xFFFF, XOR in each byte, then for each of its eight bits
// shift right, folding in the reflected polynomial 0xA001 whenever a 1 falls out.
std::uint16_t crc16_modbus(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xFFFF;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      const bool carry = (crc & 1) != 0;
      crc >>= 1;
      if (carry) crc ^= 0xA001;
    }
  }
  return crc;
}

Bytes wrap_rtu(std::uint8_t unit_id, std::span<const std::uint8_t> pdu) {
  Bytes frame;
  frame.reserve(pdu.size() + 3);
  frame.push_back(unit_id);
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  const std::uint16_t crc = crc16_modbus(frame);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

std::expected<void, Error> validate_crc(std::span<const std::uint8_t> frame) {
  const std::size_t n = frame.size();
  // Four bytes is the least that holds a unit ID, a function code and the two CRC bytes, so
  // anything shorter fails before a CRC is computed.
  if (n <= 3) return std::unexpected(Error{Error::FrameTooShort{n}});
  // The CRC travels low byte first, so the last byte is the high byte.
  const auto received = static_cast<std::uint16_t>(frame[n - 2] | (frame[n - 1] << 8));
  const std::uint16_t computed = crc16_modbus(frame.first(n - 2));
  if (received != computed) return std::unexpected(Error{Error::CrcMismatch{received, computed}});
  return {};
}

bool has_valid_crc(std::span<const std::uint8_t> frame) { return validate_crc(frame).has_value(); }

std::expected<std::pair<std::uint8_t, Bytes>, Error> unwrap_rtu(std::span<const std::uint8_t> frame) {
  if (auto valid = validate_crc(frame); !valid) return std::unexpected(valid.error());
  // The PDU is everything between the unit ID and the CRC: n minus 3 bytes starting at offset 1.
  const auto pdu = frame.subspan(1, frame.size() - 3);
  return std::pair{frame[0], Bytes(pdu.begin(), pdu.end())};
}

}  // namespace hm310p
