#pragma once
// Before the program replaces itself (restart), every descriptor it holds
// must be marked close-on-exec: otherwise the new image inherits the old
// sockets, log file and the pipes to the web view's helper processes, which
// then never see the old program end. No GTK here.
#include <expected>
#include <string>

namespace kx4800::platform::shell {

// Marks every descriptor from `first` up as close-on-exec (standard input,
// output and error stay as they are with the default of 3).
std::expected<void, std::string> close_descriptors_on_exec(int first = 3);

// The same by walking /proc/self/fd, for kernels without close_range's flag.
std::expected<void, std::string> close_listed_descriptors_on_exec(int first = 3);

}  // namespace kx4800::platform::shell
