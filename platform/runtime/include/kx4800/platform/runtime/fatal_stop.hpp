#pragma once
// The one way the program stops on an internal fault (a broken invariant of
// its own, never something a user or a peer caused): the message goes to
// standard error as one line, then the process aborts.
#include <string_view>

namespace kx4800::platform::runtime {

[[noreturn]] void fatal_stop(std::string_view message) noexcept;

}  // namespace kx4800::platform::runtime
