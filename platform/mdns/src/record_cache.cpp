/*
 * Keeps cached records in one list, ordered by when each was last received, plus a map from name
 * and type to iterators into that list. insert, erase and expire keep the two in step, so each
 * list entry sits in exactly one slot vector. insert applies the goodbye and cache-flush rules,
 * refreshes a matching record in place, and otherwise evicts by age before adding. expire and
 * for_each walk the list, while find goes through the slot.
 */
#include "record_cache.hpp"

#include <algorithm>

namespace kx4800::platform::mdns {

bool CacheEntry::fresh_at(Clock::time_point now) const {
  // The TTL is halved in whole seconds. A record of TTL 121 received at t is fresh until t + 60 s,
  // and a withdrawn record never is.
  return !withdrawn && now < received + std::chrono::seconds(record.ttl) / 2;
}

std::string RecordCache::key(const dns::Name& name, std::uint16_t type) {
  // The name's key and the type number joined by a slash, so each name and type has one slot.
  return name.key() + "/" + std::to_string(type);
}

void RecordCache::erase(Entries::iterator entry) {
  // The slot always exists here, since each entry was listed in its slot when added. Removing its
  // last iterator drops the slot, so no empty vectors stay in the map.
  const auto slot = slots_.find(key(entry->record.name, entry->record.type));
  std::erase(slot->second, entry);
  if (slot->second.empty()) slots_.erase(slot);
  entries_.erase(entry);
}

void RecordCache::insert(const dns::Record& record, unsigned interface_index, Clock::time_point now) {
  const auto slot_key = key(record.name, record.type);
  auto found = slots_.find(slot_key);
  auto* slot = found == slots_.end() ? nullptr : &found->second;
  Entries::iterator same = entries_.end();
  if (slot != nullptr) {
    // An entry counts as the same record only if it came on the same interface with equal data;
    // identical data from another interface is kept apart.
    for (auto entry : *slot)
      if (entry->interface_index == interface_index && dns::same_data(entry->record.data, record.data))
        same = entry;
  }
  // A goodbye for a record that is not cached is ignored. For a cached record it sets the mark and
  // caps the expiry at one second from now, never extending it.
  if (record.ttl == 0) {
    if (same != entries_.end()) {
      same->withdrawn = true;
      same->expires = std::min(same->expires, now + kGrace);
    }
    return;
  }
  if (record.cache_flush && slot != nullptr) {
    for (auto entry : *slot) {
      if (entry == same) continue;
      // Only entries received more than kGrace ago are cut to one second, so records of one burst
      // that all carry the flag do not flush each other.
      if (entry->interface_index == interface_index && entry->received + kGrace < now)
        entry->expires = std::min(entry->expires, now + kGrace);
    }
  }
  const auto expires = now + std::chrono::seconds(record.ttl);
  if (same != entries_.end()) {
    same->record = record;
    same->received = now;
    same->expires = expires;
    same->refreshes_sent = 0;
    same->withdrawn = false;
    // Moving the refreshed entry to the back keeps the list ordered by receipt, which the eviction
    // of entries_.begin() below relies on.
    entries_.splice(entries_.end(), entries_, same);
    return;
  }
  // Evicting the slot's oldest entry keeps it at kMaxPerName. Either erase can drop the slot, so
  // it is looked up again before the push.
  if (slot != nullptr && slot->size() >= kMaxPerName) {
    erase(*std::min_element(slot->begin(), slot->end(),
                            [](auto a, auto b) { return a->received < b->received; }));
    slot = nullptr;  // erasing may have removed it
  }
  if (entries_.size() >= kMaxEntries) {
    erase(entries_.begin());
    slot = nullptr;
  }
  entries_.push_back(CacheEntry{record, interface_index, now, expires, 0, false});
  if (slot == nullptr) slot = &slots_[slot_key];
  slot->push_back(std::prev(entries_.end()));
}

std::vector<CacheEntry> RecordCache::expire(Clock::time_point now) {
  std::vector<CacheEntry> expired;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // next is taken first, because erase invalidates it.
    auto next = std::next(it);
    if (it->expires <= now) {
      expired.push_back(*it);
      erase(it);
    }
    it = next;
  }
  return expired;
}

std::vector<const CacheEntry*> RecordCache::find(const dns::Name& name, std::uint16_t type) const {
  std::vector<const CacheEntry*> found;
  if (auto it = slots_.find(key(name, type)); it != slots_.end())
    for (auto entry : it->second) found.push_back(&*entry);
  return found;
}

void RecordCache::for_each(const std::function<void(CacheEntry&)>& visit) {
  for (auto& entry : entries_) visit(entry);
}

void RecordCache::for_each(const std::function<void(const CacheEntry&)>& visit) const {
  for (const auto& entry : entries_) visit(entry);
}

std::size_t RecordCache::size() const { return entries_.size(); }

}  // namespace kx4800::platform::mdns
