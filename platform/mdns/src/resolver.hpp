#pragma once
// Reads a browsed type's instances and their resolution out of the cache.
#include <optional>
#include <string>
#include <vector>

#include "kx4800/platform/mdns/browse_events.hpp"
#include "record_cache.hpp"

namespace kx4800::platform::mdns {

// The instance names that the live pointer records of `service_type` name.
std::vector<dns::Name> instances_of(const RecordCache& cache, const dns::Name& service_type);

// What is still missing to resolve an instance.
enum class Missing { nothing, service, addresses };

struct Resolution {
  Missing missing = Missing::service;
  std::optional<dns::Name> host;  // known once the SRV record is
  ServiceResolved event;          // complete when nothing is missing
};

Resolution resolve(const RecordCache& cache, const dns::Name& service_type, const dns::Name& instance);

// Two resolutions that a user would not tell apart.
bool same_resolution(const ServiceResolved& a, const ServiceResolved& b);

}  // namespace kx4800::platform::mdns
