#pragma once
// What the discovery task does with each browse event: keep the unit list and
// tell the pages. Kept apart from the loop so it can be tested without a network.
#include <spdlog/logger.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/host.hpp"
#include "kx4800/platform/mdns/service_daemon.hpp"
#include "lib/devices_state.hpp"

namespace kx4800::core {

inline constexpr std::string_view kKx4800ServiceType = "_kx4800_server._tcp.local.";
inline constexpr std::string_view kDevicesUpdatedEvent = "kx4800-devices-updated";

// The instance name: `fullname` without "._kx4800_server._tcp.local.", or the
// whole of it when it does not end with that suffix.
std::string hostname_from_fullname(std::string_view fullname);

// The addresses worth listing: IPv4 outside 10.88.0.0/16, then IPv6 outside
// fe80::/10, as text without zone, each text once.
std::vector<std::string> listed_addresses(const platform::mdns::ServiceResolved& resolved);

struct DiscoveryContext {
  EventEmitter& events;
  Kx4800DevicesState& devices;
  spdlog::logger& log;
};

void on_service_resolved(DiscoveryContext& context, const platform::mdns::ServiceResolved& resolved);
void on_service_removed(DiscoveryContext& context, const platform::mdns::ServiceRemoved& removed);

}  // namespace kx4800::core
