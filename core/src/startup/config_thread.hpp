#pragma once
// Runs one piece of work on a new thread with a stack of a given size and
// waits for it (the configuration is built on a thread with an 8 MiB stack).
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace kx4800::core {

inline constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

// Fails with the operating system's text when the thread cannot be created.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_size, std::function<void()> work);

}  // namespace kx4800::core
