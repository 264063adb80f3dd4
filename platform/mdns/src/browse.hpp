#pragma once
// One browsed service type: which records of a response it needs, and what
// changed for its instances since it last looked at the cache.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dns_message.hpp"
#include "kx4800/platform/mdns/browse_events.hpp"
#include "record_cache.hpp"
#include "resolver.hpp"

namespace kx4800::platform::mdns {

inline constexpr auto kFirstRetry = std::chrono::seconds(1);

struct Instance {
  dns::Name name;
  std::optional<ServiceResolved> last;
  Missing missing = Missing::service;
  std::optional<dns::Name> host;
  Clock::time_point next_query;
  Clock::duration interval = kFirstRetry;
};

struct Browse {
  std::string service_type;  // as the user wrote it
  dns::Name type;
  Clock::time_point next_query;
  Clock::duration interval = kFirstRetry;
  std::map<std::string, Instance> instances;  // by name key
};

// Caches the records of `response` that a browse of one of `types` needs: the
// pointers of a type to its instances, the instances' SRV and TXT records, and
// the addresses of the hosts those SRV records name. Anything else is dropped,
// so records about other names never take a unit's place in the cache.
void admit(RecordCache& cache, const dns::Message& response, const std::vector<dns::Name>& types,
           unsigned interface_index, Clock::time_point now);

// Appends to `events` what changed for the browse's instances (found,
// resolved or resolved anew, removed) and updates what is still to be asked.
void evaluate(Browse& browse, const RecordCache& cache, Clock::time_point now,
              std::vector<BrowseEvent>& events);

}  // namespace kx4800::platform::mdns
