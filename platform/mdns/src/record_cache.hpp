#pragma once
// What responders told us, per interface, until it expires. Applies the
// multicast DNS cache rules: goodbyes (TTL 0) and cache-flush records make
// older data expire one second later rather than at once.
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dns_message.hpp"

namespace kx4800::platform::mdns {

using Clock = std::chrono::steady_clock;

struct CacheEntry {
  dns::Record record;  // its ttl is the one last received
  unsigned interface_index = 0;
  Clock::time_point received;
  Clock::time_point expires;
  int refreshes_sent = 0;  // refresh queries sent since the record was last received
  bool withdrawn = false;  // a goodbye was received; gone in a second

  // Past half of its lifetime, a record is no longer worth quoting as a known answer.
  [[nodiscard]] bool fresh_at(Clock::time_point now) const;
};

class RecordCache {
 public:
  // Grace period of goodbyes and cache-flushed records.
  static constexpr auto kGrace = std::chrono::seconds(1);
  // A flood of records from the network cannot grow the cache beyond this.
  static constexpr std::size_t kMaxEntries = 4096;

  void insert(const dns::Record& record, unsigned interface_index, Clock::time_point now);
  // Removes and returns the records whose time is up.
  std::vector<CacheEntry> expire(Clock::time_point now);
  // Live records of a name and type, in the order first received.
  [[nodiscard]] std::vector<const CacheEntry*> find(const dns::Name& name, std::uint16_t type) const;
  // Visits every record, for the refresh schedule.
  void for_each(const std::function<void(CacheEntry&)>& visit);
  [[nodiscard]] std::size_t size() const;

 private:
  static std::string key(const dns::Name& name, std::uint16_t type);
  std::map<std::string, std::vector<CacheEntry>> entries_;
  std::size_t size_ = 0;
};

}  // namespace kx4800::platform::mdns
