/*
 * Checks the RTU framing helpers against fixed frames: the CRC value and its low-byte-first
 * placement, the too-short and mismatch errors of validate_crc, and the split done by unwrap_rtu.
 * It also checks the order in which parse_read_holding_registers reports its failures.
 */
#include "hm310p/rtu.hpp"

#include <gtest/gtest.h>

#include "hm310p/modbus.hpp"

using hm310p::Bytes;

TEST(Rtu, WrapsWithCrcLowByteFirst) {
  // The CRC 0xCA25 is appended as 0x25 followed by 0xCA.
  EXPECT_EQ(hm310p::crc16_modbus(Bytes{0x01, 0x03, 0x00, 0x02, 0x00, 0x01}), 0xCA25);
  EXPECT_EQ(hm310p::wrap_rtu(1, Bytes{0x03, 0x00, 0x02, 0x00, 0x01}),
            (Bytes{0x01, 0x03, 0x00, 0x02, 0x00, 0x01, 0x25, 0xCA}));
  EXPECT_EQ(hm310p::wrap_rtu(1, Bytes{0x06, 0x00, 0x01, 0x00, 0x01}),
            (Bytes{0x01, 0x06, 0x00, 0x01, 0x00, 0x01, 0x19, 0xCA}));
}

TEST(Rtu, ValidatesLengthAndCrc) {
  const auto message = [](const Bytes& frame) {
    auto result = hm310p::validate_crc(frame);
    return result ? std::string() : result.error().message();
  };
  EXPECT_EQ(message({0x01, 0x03, 0x00}), "RTU frame too short: 3 bytes (minimum 4)");
  // An empty frame gets the same too-short error as three bytes.
  EXPECT_EQ(message({}), "RTU frame too short: 0 bytes (minimum 4)");
  EXPECT_EQ(message({0x01, 0x03, 0x00, 0x02, 0x00, 0x01, 0x25, 0xCB}),
            "CRC mismatch: received 0xcb25, computed 0xca25");
  EXPECT_EQ(message({0x01, 0x03, 0x00, 0x02, 0x00, 0x01, 0x25, 0xCA}), "");
  // A five-byte exception answer passes too, so the length check accepts frames far shorter than a
  // register read.
  EXPECT_EQ(message({0x01, 0x83, 0x02, 0xC0, 0xF1}), "");
}

TEST(Rtu, UnwrapsUnitIdAndPdu) {
  auto unwrapped = hm310p::unwrap_rtu(Bytes{0x01, 0x83, 0x02, 0xC0, 0xF1});
  ASSERT_TRUE(unwrapped);
  EXPECT_EQ(unwrapped->first, 1);
  EXPECT_EQ(unwrapped->second, (Bytes{0x83, 0x02}));
  // Changing the last CRC byte from 0xF1 to 0xF0 is enough for unwrap_rtu to fail.
  EXPECT_FALSE(hm310p::unwrap_rtu(Bytes{0x01, 0x83, 0x02, 0xC0, 0xF0}));
}

TEST(ParseReadHoldingRegisters, ChecksInOrder) {
  const struct {
    Bytes answer;
    std::uint16_t count;
    std::string error;
  } cases[] = {
      {{}, 3, "response too short: need 2 bytes, have 0"},
      {{0x04, 0x06}, 3, "unexpected function code: expected 0x03, got 0x04"},
      {{0x83}, 3, "unexpected function code: expected 0x03, got 0x83"},
      {{0x03}, 3, "response too short: need 2 bytes, have 1"},
      {{0x03, 0x04, 0, 1, 0, 2}, 3, "byte count mismatch: expected 6, got 4"},
      {{0x03, 0x06, 0, 1, 0, 2}, 3, "response too short: need 8 bytes, have 6"},
      {{0x03, 0x02, 0, 1, 9}, 1, "response length mismatch: expected 4, got 5"},
  };
  // Each case trips a different check, so the table fixes their order. Function code comes first,
  // then the byte count against 2 × count, then the total length. For example, count 3 needs a
  // byte count of 6 and 8 bytes in all.
  for (const auto& c : cases) {
    auto result = hm310p::parse_read_holding_registers(c.answer, c.count);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error().message(), c.error);
  }
  auto registers = hm310p::parse_read_holding_registers(Bytes{0x03, 0x04, 0x12, 0x34, 0xFF, 0x01}, 2);
  ASSERT_TRUE(registers);
  EXPECT_EQ(*registers, (std::vector<std::uint16_t>{0x1234, 0xFF01}));
}
