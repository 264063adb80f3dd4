/*
 * Keeps only the mDNS records that a browse needs and turns the cache's contents into browse
 * events. admit takes one parsed response and makes two passes over it. The first pass caches the
 * PTR, SRV and TXT records of the browsed types. The second pass runs only when the response holds
 * an A or AAAA record, and caches the addresses of hosts named by any SRV record in the cache.
 * evaluate reads the cache for one Browse, keeps its per-instance state in step with it, and
 * appends found, resolved and removed events.
 */
#include "browse.hpp"

#include <algorithm>
#include <set>

namespace kx4800::platform::mdns {
namespace {

// A PTR must be owned by the type itself and point at a one-label child of it, e.g.
// _http._tcp.local pointing at Printer._http._tcp.local. An SRV or TXT record must be owned by
// such a child. Names compare without ASCII case.
bool names_instance(const dns::Record& record, const std::vector<dns::Name>& types) {
  return std::any_of(types.begin(), types.end(), [&](const dns::Name& type) {
    if (record.type == dns::kTypePtr)
      return record.name.equals(type) && std::get<dns::PtrData>(record.data).target.is_child_of(type);
    return (record.type == dns::kTypeSrv || record.type == dns::kTypeTxt) && record.name.is_child_of(type);
  });
}

bool names_address(const dns::Record& record) {
  return record.type == dns::kTypeA || record.type == dns::kTypeAaaa;
}

}  // namespace

void admit(RecordCache& cache, const dns::Message& response, const std::vector<dns::Name>& types,
           unsigned interface_index, Clock::time_point now) {
  // Both passes walk answers, authorities and additionals, in that order.
  const auto sections = {&response.answers, &response.authorities, &response.additionals};
  bool has_addresses = false;
  for (const auto* section : sections) {
    for (const auto& record : *section) {
      has_addresses = has_addresses || names_address(record);
      if (names_instance(record, types)) cache.insert(record, interface_index, now);
    }
  }
  // A response without addresses skips the scan of every cached SRV record.
  if (!has_addresses) return;
  // The hosts that cached SRV records name, this response's included.
  std::set<std::string> hosts;
  // The scan runs after the first pass, so SRV records just inserted from this response count too.
  // Keys make the host match ignore case.
  cache.for_each([&](const CacheEntry& entry) {
    if (entry.record.type != dns::kTypeSrv) return;
    hosts.insert(std::get<dns::SrvData>(entry.record.data).target.key());
  });
  // A second pass is needed because an address record may come before the SRV record that names
  // its host.
  for (const auto* section : sections)
    for (const auto& record : *section)
      if (names_address(record) && hosts.contains(record.name.key()))
        cache.insert(record, interface_index, now);
}

void evaluate(Browse& browse, const RecordCache& cache, Clock::time_point now,
              std::vector<BrowseEvent>& events) {
  const auto names = instances_of(cache, browse.type);
  std::set<std::string> live;
  for (const auto& name : names) {
    const auto key = name.key();
    live.insert(key);
    // For example, labels {Printer,_http,_tcp,local} with service_type "_http._tcp" give
    // "Printer._http._tcp".
    const auto fullname = name.labels.front() + "." + browse.service_type;
    // An entry is created only for a name that is not yet present, so ServiceFound is sent once
    // for each instance.
    auto [it, added] = browse.instances.try_emplace(key);
    auto& instance = it->second;
    if (added) {
      instance.name = name;
      instance.next_query = now;
      events.push_back(ServiceFound{browse.service_type, fullname});
    }
    auto resolution = resolve(cache, browse.type, name);
    resolution.event.service_type = browse.service_type;
    resolution.event.fullname = fullname;
    // Resolved before, or its host just became known: ask for what is missing at once.
    if ((resolution.missing != Missing::nothing && instance.missing == Missing::nothing) ||
        (resolution.missing == Missing::addresses && instance.missing == Missing::service)) {
      instance.next_query = now;
      instance.interval = kFirstRetry;
    }
    instance.missing = resolution.missing;
    instance.host = resolution.host;
    // Clearing last means that when the instance is complete again, a resolved event is sent even
    // if its data did not change.
    if (resolution.missing != Missing::nothing) {
      instance.last.reset();
      continue;
    }
    if (!instance.last || !same_resolution(*instance.last, resolution.event)) {
      instance.last = resolution.event;
      events.push_back(std::move(resolution.event));
    }
  }
  // Any instance the cache no longer lists is reported as removed. erase returns the next
  // iterator.
  for (auto it = browse.instances.begin(); it != browse.instances.end();) {
    if (live.contains(it->first)) {
      ++it;
      continue;
    }
    events.push_back(
        ServiceRemoved{browse.service_type, it->second.name.labels.front() + "." + browse.service_type});
    it = browse.instances.erase(it);
  }
}

}  // namespace kx4800::platform::mdns
