#include "record_cache.hpp"

#include <algorithm>

namespace kx4800::platform::mdns {

bool CacheEntry::fresh_at(Clock::time_point now) const {
  return !withdrawn && now < received + std::chrono::seconds(record.ttl) / 2;
}

std::string RecordCache::key(const dns::Name& name, std::uint16_t type) {
  return name.key() + "/" + std::to_string(type);
}

void RecordCache::insert(const dns::Record& record, unsigned interface_index, Clock::time_point now) {
  auto& slot = entries_[key(record.name, record.type)];
  auto same = std::find_if(slot.begin(), slot.end(), [&](const CacheEntry& entry) {
    return entry.interface_index == interface_index && dns::same_data(entry.record.data, record.data);
  });
  if (record.ttl == 0) {
    if (same != slot.end()) {
      same->withdrawn = true;
      same->expires = std::min(same->expires, now + kGrace);
    }
    if (slot.empty()) entries_.erase(key(record.name, record.type));
    return;
  }
  if (record.cache_flush) {
    for (auto it = slot.begin(); it != slot.end(); ++it) {
      auto& entry = *it;
      if (it == same) continue;
      if (entry.interface_index == interface_index && entry.received + kGrace < now)
        entry.expires = std::min(entry.expires, now + kGrace);
    }
  }
  const auto expires = now + std::chrono::seconds(record.ttl);
  if (same != slot.end()) {
    same->record = record;
    same->received = now;
    same->expires = expires;
    same->refreshes_sent = 0;
    same->withdrawn = false;
    return;
  }
  if (size_ >= kMaxEntries) {
    if (slot.empty()) entries_.erase(key(record.name, record.type));
    return;
  }
  slot.push_back(CacheEntry{record, interface_index, now, expires, 0, false});
  ++size_;
}

std::vector<CacheEntry> RecordCache::expire(Clock::time_point now) {
  std::vector<CacheEntry> expired;
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto& slot = it->second;
    auto gone = std::stable_partition(slot.begin(), slot.end(),
                                      [now](const CacheEntry& entry) { return entry.expires > now; });
    size_ -= static_cast<std::size_t>(slot.end() - gone);
    std::move(gone, slot.end(), std::back_inserter(expired));
    slot.erase(gone, slot.end());
    it = slot.empty() ? entries_.erase(it) : std::next(it);
  }
  return expired;
}

std::vector<const CacheEntry*> RecordCache::find(const dns::Name& name, std::uint16_t type) const {
  std::vector<const CacheEntry*> found;
  if (auto it = entries_.find(key(name, type)); it != entries_.end())
    for (const auto& entry : it->second) found.push_back(&entry);
  return found;
}

void RecordCache::for_each(const std::function<void(CacheEntry&)>& visit) {
  for (auto& [key, slot] : entries_)
    for (auto& entry : slot) visit(entry);
}

std::size_t RecordCache::size() const { return size_; }

}  // namespace kx4800::platform::mdns
