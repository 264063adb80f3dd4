/*
 * Finds the running program's file and command line through /proc and restarts the program in
 * place. program_path reads /proc/self/exe once and keeps the result. own_arguments splits
 * /proc/self/cmdline at its NUL bytes. restart_program takes both, marks descriptors close-on-exec
 * and calls execv, and it returns a text only when the process could not be replaced.
 */
#include "kx4800/platform/shell/program_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host_services/close_on_exec.hpp"

namespace kx4800::platform::shell {

const std::filesystem::path& program_path() {
  // The link is read on the first call and kept for every later call. If the link cannot be read,
  // the cached path is empty, and restart_program refuses an empty path.
  static const std::filesystem::path path = [] {
    std::error_code error;
    auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : resolved;
  }();
  return path;
}

std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Each NUL ends one argument, and a last piece with no NUL is still taken. For example, "a\0b\0"
  // gives start 0 to "a", then start 2 to "b", then start 4 reaches the size and the loop stops.
  // An empty or unreadable file gives no arguments.
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

std::string restart_program(const std::filesystem::path& program, std::vector<std::string> arguments) {
  if (program.empty()) return "the program's path is unknown";
  if (arguments.empty()) return "the program's command line is unknown";
  std::vector<char*> argv;
  // argv points into the strings of `arguments`, which this function owns by value, so they stay
  // alive through execv. The array ends with the null entry that execv requires.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Without this step, the new image would inherit every descriptor this process holds open.
  if (auto marked = close_descriptors_on_exec(); !marked) return marked.error();
  ::execv(program.c_str(), argv.data());
  // execv returns only when it fails, so errno names the reason.
  return std::strerror(errno);
}

}  // namespace kx4800::platform::shell
