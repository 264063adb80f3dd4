#pragma once
// Plain values shared by requests and replies.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx4800::platform::http {

using Chunk = std::vector<std::byte>;

// A header as it came off the wire: the value keeps its raw bytes (only the
// surrounding blanks are trimmed), so callers decide what counts as text.
struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// The first value of `name`, compared without regard to ASCII case.
[[nodiscard]] std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// A failure of the client: no reply, or a reply body that could not be read.
struct Error {
  std::string message;
};

// Why a streamed request body gave up.
enum class BodyErrorKind { interrupted, other };

struct BodyError {
  BodyErrorKind kind;
  std::string message;
};

}  // namespace kx4800::platform::http
