#include <algorithm>

#include "instruments/instrument_commands.hpp"
#include "kx4800/drivers/text.hpp"

namespace kx4800::core {

CommandResult list_serial_ports(std::string_view prefix, const platform::serial::PortListingRoots& roots) {
  auto ports = platform::serial::list_ports(roots);
  if (!ports) return std::unexpected("list serial ports: " + ports.error().message());
  std::vector<std::string> kept;
  for (const std::string& path : *ports) {
    std::string text = drivers::utf8_lossy(path);
    if (text.starts_with(prefix)) kept.push_back(std::move(text));
  }
  // Sorted as texts: a replaced byte sequence can move a path.
  std::ranges::sort(kept);
  return Json(std::move(kept));
}

}  // namespace kx4800::core
