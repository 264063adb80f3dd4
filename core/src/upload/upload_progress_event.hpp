#pragma once
// A message on a transfer's progress channel.
#include <cstdint>
#include <memory>
#include <variant>

#include "common/host.hpp"
#include "common/json.hpp"

namespace kx4800::core {

struct UploadProgressEvent {
  struct Progress {
    std::uint64_t sent;  // bytes handed to the unit request, the current chunk included
    std::uint64_t total;
  };
  struct Finished {};
  std::variant<Progress, Finished> value;
};

// {"event":"Progress","data":{"sent":S,"total":T}} or {"event":"Finished"}.
[[nodiscard]] Json to_json(const UploadProgressEvent& event);

// Sends without waiting for the page.
void report(ProgressChannel& channel, const UploadProgressEvent& event);

}  // namespace kx4800::core
