#pragma once
// What responders told us, per interface, until it expires. Applies the
// multicast DNS cache rules: goodbyes (TTL 0) and cache-flush records make
// older data expire one second later rather than at once.
#include <chrono>
#include <functional>
#include <list>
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
  // When full, the record received longest ago makes room, so whatever a
  // flood left behind never keeps out what a unit says next.
  static constexpr std::size_t kMaxEntries = 4096;
  // Records of one name and type (addresses of a host, say) are bounded the
  // same way, so one name cannot take the whole cache.
  static constexpr std::size_t kMaxPerName = 32;

  void insert(const dns::Record& record, unsigned interface_index, Clock::time_point now);
  // Removes and returns the records whose time is up.
  std::vector<CacheEntry> expire(Clock::time_point now);
  // Live records of a name and type, in the order first received.
  [[nodiscard]] std::vector<const CacheEntry*> find(const dns::Name& name, std::uint16_t type) const;
  // Visits every record, for the refresh schedule.
  void for_each(const std::function<void(CacheEntry&)>& visit);
  void for_each(const std::function<void(const CacheEntry&)>& visit) const;
  [[nodiscard]] std::size_t size() const;

 private:
  using Entries = std::list<CacheEntry>;
  static std::string key(const dns::Name& name, std::uint16_t type);
  void erase(Entries::iterator entry);

  Entries entries_;  // least recently received first
  // Per name and type, in the order first received.
  std::map<std::string, std::vector<Entries::iterator>> slots_;
};

}  // namespace kx4800::platform::mdns
