#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "lib/host_commands.hpp"

namespace kx4800::core {
namespace {

namespace fs = std::filesystem;

bool is_executable_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool is_program_installed(std::string_view program) {
  // A NUL would cut the name short at the file system ("sh\0x" would find "sh").
  if (program.empty() || program.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos ||
      program == "." || program == "..")
    return false;
  const char* search_path = std::getenv("PATH");
  if (search_path == nullptr) return false;
  std::string_view folders(search_path);
  while (true) {
    auto separator = folders.find(':');
    std::string_view folder = folders.substr(0, separator);
    // An empty entry would mean the current folder, which says nothing about
    // what is installed for a desktop program; it is skipped.
    if (!folder.empty() && is_executable_file(fs::path(folder) / program)) return true;
    if (separator == std::string_view::npos) return false;
    folders.remove_prefix(separator + 1);
  }
}

}  // namespace kx4800::core
