#pragma once
// Failures of the multimeter driver, each with its fixed English text, and
// the reading of numeric answers.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace bk2831e {

struct Error {
  struct Io {
    std::error_code error;
  };
  struct Timeout {
    std::string what;    // the command being answered
    std::string buffer;  // what had arrived of the incomplete line
    std::chrono::nanoseconds after;
  };
  struct Protocol {
    std::string command;
    std::string message;
  };
  struct Parse {
    std::string value;    // the answer as received
    std::string context;  // what was being read
  };

  std::variant<Io, Timeout, Protocol, Parse> kind;

  [[nodiscard]] std::string message() const;
};

// A reading from an answer (trimmed first); Parse with `context` and the
// untrimmed text otherwise.
std::expected<double, Error> parse_float(std::string_view context, std::string_view text);

// Whether a reading that failed to parse may be fetched again: the meter's
// "ftoa error: number too small", in any ASCII case.
bool is_retryable_fetch_parse_response(std::string_view text);

}  // namespace bk2831e
