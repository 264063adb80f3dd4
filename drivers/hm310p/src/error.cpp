/*
 * Turns each Error alternative into its message with one std::visit over a set of lambdas, one per
 * alternative. Durations go through format_duration, raw values through shortest_decimal and
 * engineering values through fixed3, so no message shows an exponent.
 */
#include "hm310p/error.hpp"

#include <fmt/format.h>

#include <cmath>

#include "kx4800/drivers/overloaded.hpp"
#include "kx4800/drivers/text.hpp"

namespace hm310p {
namespace {

using kx4800::drivers::format_duration;
using kx4800::drivers::Overloaded;
using kx4800::drivers::shortest_decimal;

// Fixed point with three decimals; NaN and the infinities as NaN, inf, -inf.
std::string fixed3(double value) {
  // Handled before fmt so that non-finite values read NaN, inf or -inf in the drivers' common
  // spelling.
  if (!std::isfinite(value)) return shortest_decimal(value);
  return fmt::format("{:.3f}", value);
}

}  // namespace

std::string Error::message() const {
  return std::visit(
      Overloaded{
          [](const Io& e) { return e.context + ": " + e.error.message(); },
          [](const FrameTooShort& e) {
            return fmt::format("RTU frame too short: {} bytes (minimum 4)", e.length);
          },
          [](const CrcMismatch& e) {
            // Both CRCs print as four lower-case hex digits, such as 0x0a1b.
            return fmt::format("CRC mismatch: received 0x{:04x}, computed 0x{:04x}", e.received, e.computed);
          },
          [](const Timeout& e) {
            // A one-second time-out reads: response timeout (1s): no data received.
            return fmt::format("response timeout ({}): no data received", format_duration(e.timeout));
          },
          [](const NoValidFrame& e) {
            return fmt::format("response timeout ({}): received {} bytes but no valid frame",
                               format_duration(e.timeout), e.received);
          },
          [](const UnitIdMismatch& e) {
            return fmt::format("unit ID mismatch: expected {}, got {}", e.expected, e.got);
          },
          [](const Exception& e) {
            // The function code prints in hex, the exception code in decimal.
            return fmt::format("modbus exception: FC=0x{:02x} code={}", e.function, e.code);
          },
          [](const UnexpectedFunction& e) {
            return fmt::format("unexpected function code: expected 0x{:02x}, got 0x{:02x}", e.expected,
                               e.got);
          },
          [](const ByteCountMismatch& e) {
            return fmt::format("byte count mismatch: expected {}, got {}", e.expected, e.got);
          },
          [](const ResponseTooShort& e) {
            return fmt::format("response too short: need {} bytes, have {}", e.needed, e.had);
          },
          [](const LengthMismatch& e) {
            return fmt::format("response length mismatch: expected {}, got {}", e.expected, e.got);
          },
          [](const EchoMismatch& e) {
            return fmt::format("FC06 response mismatch at byte {}: expected 0x{:02x}, got 0x{:02x}", e.index,
                               e.expected, e.got);
          },
          [](const OutOfRange& e) {
            // Voltage 40 against a rating of 32 reads: voltage must be between 0.000 and 32.000,
            // got 40.000.
            return fmt::format("{} must be between {} and {}, got {}", e.name, fixed3(e.min), fixed3(e.max),
                               fixed3(e.value));
          },
          [](const RawOutOfRange& e) {
            // A raw 300000 prints as 300000, not in exponent form.
            return fmt::format("{} raw value {} is outside {}-bit unsigned range", e.name,
                               shortest_decimal(e.raw), e.bits);
          },
      },
      kind);
}

}  // namespace hm310p
