/*
 * Copies the unit list under its lock and builds the JSON from the copy, so the lock is not held
 * during conversion.
 */
#include <mutex>

#include "lib/host_commands.hpp"

namespace kx4800::core {

Json get_discovered_kx4800(Kx4800DevicesState& state) {
  std::vector<KX4800Device> copy;
  {
    std::lock_guard lock(state.mutex);
    copy = state.devices;
  }
  Json answer = Json::array();
  for (const KX4800Device& device : copy) answer.push_back(device);
  return answer;
}

}  // namespace kx4800::core
