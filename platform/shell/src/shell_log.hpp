#pragma once
#include <spdlog/spdlog.h>

namespace kx4800::platform::shell {

// The shell's records: same sinks, filter and format as the core's, own target.
std::shared_ptr<spdlog::logger> shell_log();

}  // namespace kx4800::platform::shell
