/*
 * Keeps a device list sorted by hostname, with one entry per hostname, and merges a repeated
 * device into its existing entry.
 */
#include "lib/devices_state.hpp"

#include <algorithm>

namespace kx4800::core {

bool sorted_unique_append(std::vector<KX4800Device>& devices, const KX4800Device& device) {
  // std::string compares as unsigned bytes, so capitals sort before small letters.
  auto position = std::lower_bound(
      devices.begin(), devices.end(), device.hostname,
      [](const KX4800Device& entry, const std::string& name) { return entry.hostname < name; });
  // A new hostname goes in at its sorted position; for an existing one, the port is replaced and
  // unseen addresses are appended, and the result says whether anything changed.
  if (position == devices.end() || position->hostname != device.hostname) {
    devices.insert(position, device);
    return true;
  }
  bool changed = false;
  if (position->port != device.port) {
    position->port = device.port;
    changed = true;
  }
  for (const auto& ip : device.ips) {
    if (std::find(position->ips.begin(), position->ips.end(), ip) == position->ips.end()) {
      position->ips.push_back(ip);
      changed = true;
    }
  }
  return changed;
}

}  // namespace kx4800::core
