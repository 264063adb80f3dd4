/*
 * Turns resolved and removed browse events into changes to the shared unit list. The list is
 * locked during the change and during the kx4800-devices-updated event sent after it. Host names
 * are the instance full name with the service suffix cut off, and addresses are filtered and
 * deduplicated before a unit is stored. A resolution sends the event whether or not the list
 * changed, while a removal sends it only when the host was listed. Failing to send the event ends
 * the process.
 */
#include "lib/discovery_events.hpp"

#include "kx4800/platform/runtime/fatal_stop.hpp"
#include "kx4800/platform/text/quote.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kx4800::core {
namespace {

// The service type with its leading dot, so cutting it also drops the separator between the
// instance and the type.
constexpr std::string_view kFullnameSuffix = "._kx4800_server._tcp.local.";

void emit_devices_updated(EventEmitter& events) {
  // The event carries a null payload; the list itself is never sent with it.
  if (auto sent = events.emit(kDevicesUpdatedEvent, Json(nullptr)); !sent)
    platform::runtime::fatal_stop(fmt::format("Failed to emit {}: {}", kDevicesUpdatedEvent, sent.error()));
}

}  // namespace

std::string hostname_from_fullname(std::string_view fullname) {
  // Example: "kx-a._kx4800_server._tcp.local." gives "kx-a". The bare type, which lacks the
  // leading dot, does not end with this suffix and is returned whole.
  if (fullname.size() >= kFullnameSuffix.size() && fullname.ends_with(kFullnameSuffix))
    return std::string(fullname.substr(0, fullname.size() - kFullnameSuffix.size()));
  return std::string(fullname);
}

std::vector<std::string> listed_addresses(const platform::mdns::ServiceResolved& resolved) {
  std::vector<std::string> listed;
  // IPv4 entries come from the resolved IPv4 list and IPv6 entries from the scoped address list,
  // so IPv4 texts always precede IPv6 ones.
  for (const auto& v4 : resolved.ipv4_addresses) {
    const auto bytes = v4.to_bytes();
    if (bytes[0] == 10 && bytes[1] == 88) continue;
    auto text = v4.to_string();
    if (std::find(listed.begin(), listed.end(), text) == listed.end()) listed.push_back(std::move(text));
  }
  for (const auto& scoped : resolved.addresses) {
    if (!scoped.address.is_v6()) continue;
    const auto bytes = scoped.address.to_v6().to_bytes();
    // Tests the top ten bits against fe80::/10: fe80::1 and febf::1 are dropped, while fec0::1 is
    // kept.
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) continue;
    // Without its zone, an address seen on two interfaces is one text: listed once.
    auto text = asio::ip::address_v6(bytes).to_string();
    if (std::find(listed.begin(), listed.end(), text) == listed.end()) listed.push_back(std::move(text));
  }
  return listed;
}

void on_service_resolved(DiscoveryContext& context, const platform::mdns::ServiceResolved& resolved) {
  auto ips = listed_addresses(resolved);
  // A unit with no listable address is neither stored nor announced.
  if (ips.empty()) return;
  auto hostname = hostname_from_fullname(resolved.fullname);
  // The name is the peer's choice: escaped, it cannot break or forge a line.
  const auto shown = platform::text::escape(hostname);
  context.log.info("Service resolved: {}", shown);
  const KX4800Device device{std::move(ips), hostname, resolved.port};
  // The lock is held until the function returns, so the event below is emitted while the list is
  // still locked.
  std::lock_guard lock(context.devices.mutex);
  const bool changed = sorted_unique_append(context.devices.devices, device);
  // The event is sent even when nothing changed; only the log line depends on the change.
  emit_devices_updated(context.events);
  if (changed) context.log.info("Added/updated KX4800 device: {}", shown);
}

void on_service_removed(DiscoveryContext& context, const platform::mdns::ServiceRemoved& removed) {
  const auto hostname = hostname_from_fullname(removed.fullname);
  const auto shown = platform::text::escape(hostname);
  context.log.info("Service removed: {}, {}", platform::text::escape(removed.service_type), shown);
  std::lock_guard lock(context.devices.mutex);
  auto& devices = context.devices.devices;
  std::string names;
  // The whole list is logged, each name quoted, before any removal is made.
  for (const auto& device : devices)
    names += (names.empty() ? "" : ", ") + platform::text::quote(device.hostname);
  context.log.info("Current devices: [{}]", names);
  auto found = std::find_if(devices.begin(), devices.end(),
                            [&](const KX4800Device& device) { return device.hostname == hostname; });
  // An unknown host changes nothing and sends no event.
  if (found == devices.end()) return;
  devices.erase(found);
  emit_devices_updated(context.events);
  context.log.info("Removed KX4800 device: {}", shown);
}

}  // namespace kx4800::core
