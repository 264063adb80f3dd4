/*
 * Lists the serial ports under a device folder. Each entry is judged one of two ways: by the
 * kernel's tty class when a sysfs root is given, or else by its name prefix. Either way it must
 * also be a character device. Paths are collected while the folder is read by hand, and the result
 * is sorted at the end. Only a failure to list the folder itself turns into an error.
 */
#include "kx4800/platform/serial/port_listing.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

namespace kx4800::platform::serial {
namespace {

namespace fs = std::filesystem;

// stat follows symlinks. A link to a character device counts, and a dangling link fails the stat
// and is left out.
bool is_character_device(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

bool named_like_serial_port(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kPrefixes{"ttyS", "ttyUSB", "ttyACM", "ttyAMA", "rfcomm"};
  return std::ranges::any_of(kPrefixes, [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// A tty the kernel ties to hardware; the 8250 driver registers placeholders of type 0.
bool backed_by_device(const fs::path& sysfs_tty, const std::string& name) {
  std::error_code error;
  const fs::path entry = sysfs_tty / name;
  // An error from exists() also answers false, so an unreadable class entry drops the tty.
  if (!fs::exists(entry / "device", error)) return false;
  std::ifstream type_file(entry / "type");
  std::string type;
  // A missing or empty type file keeps the tty. Only a type of exactly "0" drops it.
  if (type_file && std::getline(type_file, type)) return type != "0";
  return true;
}

}  // namespace

std::expected<std::vector<std::string>, std::error_code> list_ports(const PortListingRoots& roots) {
  std::error_code error;
  fs::directory_iterator entries(roots.devices, error);
  if (error) return std::unexpected(error);
  std::vector<std::string> ports;
  // Stepped by hand: the range form throws when reading the folder fails midway.
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path& path = entries->path();
    const std::string name = path.filename().string();
    const bool serial =
        roots.sysfs_tty ? backed_by_device(*roots.sysfs_tty, name) : named_like_serial_port(name);
    if (serial && is_character_device(path)) ports.push_back(path.string());
  }
  // A read error midway discards the ports found so far.
  if (error) return std::unexpected(error);
  // Plain string order, so ".../ttyS10" sorts before ".../ttyS2".
  std::ranges::sort(ports);
  return ports;
}

}  // namespace kx4800::platform::serial
