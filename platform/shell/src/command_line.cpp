#include <fstream>
#include <iterator>
#include <string>

#include "kx4800/platform/shell/gtk_shell.hpp"

namespace kx4800::platform::shell {

ShellOptions options_from_command_line() {
  // The program's own arguments, NUL-separated, without needing main()'s argv.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ShellOptions options;
  std::size_t start = text.find('\0');  // skip the program name
  while (start != std::string::npos && start + 1 < text.size()) {
    const std::size_t end = text.find('\0', start + 1);
    if (text.substr(start + 1, end - start - 1) == "--automation") options.automation = true;
    start = end;
  }
  return options;
}

}  // namespace kx4800::platform::shell
