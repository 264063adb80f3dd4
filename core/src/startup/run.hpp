#pragma once

namespace kx4800::core {

// Starts the application and runs it until the window has closed; the process
// ends with it. Every failure inside ends the process.
[[noreturn]] void run();

}  // namespace kx4800::core
