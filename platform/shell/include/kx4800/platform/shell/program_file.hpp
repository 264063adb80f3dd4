#pragma once
// The program's own file, and starting it again. After an update has renamed
// a new program over the old one, /proc/self/exe names the old, deleted
// file; the path read at start names the new one. No GTK here.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace kx4800::platform::shell {

// Read from /proc/self/exe at the first call; call it early in start-up.
const std::filesystem::path& program_path();

// The command line this process was started with.
std::vector<std::string> own_arguments();

// Replaces this process by `program` with `arguments`, every descriptor but
// standard input, output and error closed. Returns only when that failed.
std::string restart_program(const std::filesystem::path& program, std::vector<std::string> arguments);

}  // namespace kx4800::platform::shell
