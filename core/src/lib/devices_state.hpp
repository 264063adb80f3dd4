#pragma once
// The units found by discovery, sorted by host name, one entry per host name.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace kx4800::core {

struct KX4800Device {
  std::vector<std::string> ips;
  std::string hostname;
  std::uint16_t port = 0;
  bool operator==(const KX4800Device&) const = default;
};

inline void to_json(Json& json, const KX4800Device& device) {
  json = Json{{"ips", device.ips}, {"hostname", device.hostname}, {"port", device.port}};
}

struct Kx4800DevicesState {
  std::mutex mutex;
  std::vector<KX4800Device> devices;
};

// Merges `device` into the list (sorted by host name in byte order): a new
// host name is inserted in order; a known one takes the new port and gains the
// addresses it lacks, keeping the ones it has. Returns whether the list changed.
bool sorted_unique_append(std::vector<KX4800Device>& devices, const KX4800Device& device);

}  // namespace kx4800::core
