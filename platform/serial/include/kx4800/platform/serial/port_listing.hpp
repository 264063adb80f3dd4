#pragma once
// The serial ports present on the machine, as device paths.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace kx4800::platform::serial {

struct PortListingRoots {
  // Where the device files are.
  std::filesystem::path devices = "/dev";
  // The kernel's tty class; when given, only ttys backed by a device count, and
  // 8250 placeholders (type 0) are left out. Without it, entries of `devices`
  // named like serial ports (ttyS*, ttyUSB*, ttyACM*, ttyAMA*, rfcomm*) count.
  std::optional<std::filesystem::path> sysfs_tty = "/sys/class/tty";
};

// Character devices that are serial ports, sorted by path. Fails only when the
// device folder cannot be listed.
std::expected<std::vector<std::string>, std::error_code> list_ports(const PortListingRoots& roots = {});

}  // namespace kx4800::platform::serial
