#include "shell_log.hpp"

namespace kx4800::platform::shell {

std::shared_ptr<spdlog::logger> shell_log() {
  // Cloned on first use, after start-up has configured the default logger.
  static const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()->clone("kx4800_shell");
  return logger;
}

}  // namespace kx4800::platform::shell
