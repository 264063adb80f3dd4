/*
 * The alternatives carry only the values their messages print, and the alternative held in kind
 * decides the text.
 */
#pragma once
// Failures of the Modbus exchanges and of the power supply client, each with
// its fixed English text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

namespace hm310p {

struct Error {
  struct Io {
    // "open serial port", "discard serial buffers", "write serial frame", "read serial frame"
    std::string context;
    // The system error whose text follows the context in the message.
    std::error_code error;
  };
  struct FrameTooShort {
    std::size_t length;
  };
  struct CrcMismatch {
    std::uint16_t received;
    std::uint16_t computed;
  };
  // Timeout is for an answer of which no byte arrived; NoValidFrame is for bytes that arrived but
  // never formed a valid frame.
  struct Timeout {
    std::chrono::nanoseconds timeout;
  };
  struct NoValidFrame {
    std::chrono::nanoseconds timeout;
    std::size_t received;
  };
  struct UnitIdMismatch {
    std::uint8_t expected;
    std::uint8_t got;
  };
  struct Exception {
    std::uint8_t function;
    std::uint8_t code;
  };
  struct UnexpectedFunction {
    std::uint8_t expected;
    std::uint8_t got;
  };
  struct ByteCountMismatch {
    std::size_t expected;
    std::size_t got;
  };
  struct ResponseTooShort {
    std::size_t needed;
    std::size_t had;
  };
  struct LengthMismatch {
    std::size_t expected;
    std::size_t got;
  };
  struct EchoMismatch {
    // Byte position in a function 06 answer whose value differs from the expected one.
    std::size_t index;
    std::uint8_t expected;
    std::uint8_t got;
  };
  // Bounds and the rejected value in engineering units; the client passes 0 as min and the rating
  // as max.
  struct OutOfRange {
    std::string name;
    double min;
    double max;
    double value;
  };
  // A scaled value that does not fit an unsigned field of the given width; the client passes 16
  // for a register.
  struct RawOutOfRange {
    std::string name;
    double raw;
    unsigned bits;
  };

  std::variant<Io, FrameTooShort, CrcMismatch, Timeout, NoValidFrame, UnitIdMismatch, Exception,
               UnexpectedFunction, ByteCountMismatch, ResponseTooShort, LengthMismatch, EchoMismatch,
               OutOfRange, RawOutOfRange>
      kind;

  [[nodiscard]] std::string message() const;
};

}  // namespace hm310p
