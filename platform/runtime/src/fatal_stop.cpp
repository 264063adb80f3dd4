#include "kx4800/platform/runtime/fatal_stop.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kx4800::platform::runtime {

void fatal_stop(std::string_view message) noexcept {
  // One write, so the line is not interleaved with other threads' output;
  // stdio is bypassed since its buffers may be what is broken.
  std::string line(message);
  line += '\n';
  for (std::size_t written = 0; written < line.size();) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  std::abort();
}

}  // namespace kx4800::platform::runtime
