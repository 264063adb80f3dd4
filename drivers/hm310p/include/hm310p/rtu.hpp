#pragma once
// Modbus RTU framing: unit id, PDU, CRC-16/MODBUS low byte first.
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "hm310p/error.hpp"

namespace hm310p {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t crc16_modbus(std::span<const std::uint8_t> bytes);
Bytes wrap_rtu(std::uint8_t unit_id, std::span<const std::uint8_t> pdu);
std::expected<void, Error> validate_crc(std::span<const std::uint8_t> frame);
bool has_valid_crc(std::span<const std::uint8_t> frame);
// The unit id and the PDU of a frame whose CRC holds.
std::expected<std::pair<std::uint8_t, Bytes>, Error> unwrap_rtu(std::span<const std::uint8_t> frame);

}  // namespace hm310p
