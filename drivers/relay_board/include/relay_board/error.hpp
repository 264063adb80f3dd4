#pragma once
// Failures of the relay board client, each with its fixed English text.
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

namespace relay_board {

struct Error {
  struct Io {
    std::string context;  // "open serial port", "write command", "read response"
    std::error_code error;
  };
  struct Timeout {
    std::string command;
    std::string partial_buffer;
    std::chrono::nanoseconds timeout;
  };
  struct InvalidRelay {
    unsigned relay;
    unsigned max;
  };
  struct UnexpectedIdentity {
    std::string line;
  };
  struct UnexpectedResponse {
    std::string command;
    std::string line;
  };

  std::variant<Io, Timeout, InvalidRelay, UnexpectedIdentity, UnexpectedResponse> kind;

  [[nodiscard]] std::string message() const;
};

}  // namespace relay_board
