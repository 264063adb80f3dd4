/*
 * Derives a browse's view from the cache alone. instances_of lists the instances that a type's PTR
 * records name. resolve assembles one instance's host, port, TXT and addresses, and reports what
 * is still missing so the caller knows what to ask next. Neither function keeps state; each result
 * reflects the cache at that moment.
 */
#include "resolver.hpp"

#include <algorithm>

namespace kx4800::platform::mdns {

std::vector<dns::Name> instances_of(const RecordCache& cache, const dns::Name& service_type) {
  std::vector<dns::Name> instances;
  for (const auto* entry : cache.find(service_type, dns::kTypePtr)) {
    const auto& target = std::get<dns::PtrData>(entry->record.data).target;
    // PTR targets outside the type, such as a bare host name, are skipped. A target seen on
    // several interfaces is listed once, in the order first found.
    if (!target.is_child_of(service_type)) continue;
    const bool known = std::any_of(instances.begin(), instances.end(),
                                   [&](const dns::Name& name) { return name.equals(target); });
    if (!known) instances.push_back(target);
  }
  return instances;
}

Resolution resolve(const RecordCache& cache, const dns::Name& service_type, const dns::Name& instance) {
  Resolution resolution;
  auto& event = resolution.event;
  event.service_type = service_type.to_dotted();
  event.fullname = instance.to_dotted();
  // The latest SRV record wins when several are cached (one per interface).
  const CacheEntry* latest = nullptr;
  for (const auto* entry : cache.find(instance, dns::kTypeSrv))
    if (latest == nullptr || entry->received > latest->received) latest = entry;
  // With no SRV record the result keeps its default Missing::service and an otherwise empty event.
  if (latest == nullptr) return resolution;
  const auto& srv = std::get<dns::SrvData>(latest->record.data);
  resolution.host = srv.target;
  event.host_name = srv.target.to_dotted();
  event.port = srv.port;
  for (const auto* entry : cache.find(instance, dns::kTypeTxt)) {
    // Each TXT entry overwrites the previous one, so the entry inserted last into the slot wins.
    event.txt = std::get<dns::TxtData>(entry->record.data).entries;
  }
  for (const auto* entry : cache.find(srv.target, dns::kTypeA)) {
    const asio::ip::address_v4 v4(std::get<dns::AData>(entry->record.data).bytes);
    ScopedAddress scoped{v4, entry->interface_index};
    if (std::find(event.addresses.begin(), event.addresses.end(), scoped) == event.addresses.end())
      event.addresses.push_back(scoped);
    if (std::find(event.ipv4_addresses.begin(), event.ipv4_addresses.end(), v4) == event.ipv4_addresses.end())
      event.ipv4_addresses.push_back(v4);
  }
  for (const auto* entry : cache.find(srv.target, dns::kTypeAaaa)) {
    asio::ip::address_v6 v6(std::get<dns::AaaaData>(entry->record.data).bytes);
    // A link-local IPv6 address is usable only with its interface, so it takes as scope the index
    // of the interface the record arrived on.
    if (v6.is_link_local()) v6.scope_id(entry->interface_index);
    ScopedAddress scoped{v6, entry->interface_index};
    if (std::find(event.addresses.begin(), event.addresses.end(), scoped) == event.addresses.end())
      event.addresses.push_back(scoped);
  }
  // Only addresses are checked here, so an absent TXT record does not stop the result from
  // counting as complete.
  resolution.missing = event.addresses.empty() ? Missing::addresses : Missing::nothing;
  return resolution;
}

bool same_resolution(const ServiceResolved& a, const ServiceResolved& b) {
  // The IPv4 list is not compared because it follows from the IPv4 part of addresses, in the same
  // order of first appearance.
  return a.fullname == b.fullname && a.host_name == b.host_name && a.port == b.port && a.txt == b.txt &&
         a.addresses == b.addresses;
}

}  // namespace kx4800::platform::mdns
