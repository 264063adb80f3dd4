// Feeds sequences of responses through the cache and the browse; a real
// unit announced afterwards must always be resolved.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "browse_sequence.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto failure = kx4800::platform::mdns::play_sequence(std::span(data, size));
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
