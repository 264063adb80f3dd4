/*
 * Exercises RecordCache's lifetime rules through insert, expire, find and size. It covers TTL
 * expiry and refresh, the one-second grace after a goodbye (TTL 0), cache-flush retiring older
 * data of the same interface, and the kMaxEntries and kMaxPerName bounds under flooding. Every
 * call passes an explicit time point, so expiry does not depend on the wall clock.
 */
#include "record_cache.hpp"

#include <gtest/gtest.h>

using namespace kx4800::platform::mdns;
using namespace std::chrono_literals;

namespace {

// Builds an A record for kx-a.local holding 192.168.77.<last>; the cache-flush bit is on unless
// flush is false.
dns::Record a_record(std::uint8_t last, std::uint32_t ttl, bool flush = true) {
  return {dns::Name::from_dotted("kx-a.local."), dns::kTypeA, flush, ttl, dns::AData{{192, 168, 77, last}}};
}

std::vector<std::uint8_t> live_a(const RecordCache& cache) {
  std::vector<std::uint8_t> out;
  // The lookup uses other letter case and no trailing dot, so these tests rely on find matching
  // names case-insensitively and ignoring the trailing dot.
  for (const auto* entry : cache.find(dns::Name::from_dotted("KX-A.local"), dns::kTypeA))
    out.push_back(std::get<dns::AData>(entry->record.data).bytes[3]);
  return out;
}

}  // namespace

TEST(RecordCache, ExpiresAtTtlAndRefreshResetsIt) {
  RecordCache cache;
  const auto t0 = Clock::now();
  cache.insert(a_record(1, 10), 2, t0);
  cache.insert(a_record(1, 10), 2, t0 + 8s);  // refreshed
  // The refresh at 8s with TTL 10 moves expiry to 18s, so the record is still there at 12s and is
  // gone at 18s.
  EXPECT_TRUE(cache.expire(t0 + 12s).empty());
  EXPECT_EQ(cache.expire(t0 + 18s).size(), 1u);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(RecordCache, GoodbyeLeavesOneSecond) {
  RecordCache cache;
  const auto t0 = Clock::now();
  cache.insert(a_record(1, 120), 2, t0);
  cache.insert(a_record(1, 0), 2, t0 + 5s);
  // The goodbye at 5s sets expiry to 6s rather than removing the record at once: it is still
  // present at 5.9s and expires by 6.001s.
  EXPECT_TRUE(cache.expire(t0 + 5s + 900ms).empty());
  EXPECT_EQ(cache.expire(t0 + 6s + 1ms).size(), 1u);
  cache.insert(a_record(9, 0), 2, t0);  // goodbye for something unknown
  // The goodbye for .9 matched nothing and is not stored, so the cache stays empty.
  EXPECT_EQ(cache.size(), 0u);
}

TEST(RecordCache, CacheFlushRetiresOlderDataOfTheSameInterface) {
  RecordCache cache;
  const auto t0 = Clock::now();
  cache.insert(a_record(1, 120), 2, t0);
  cache.insert(a_record(1, 120), 3, t0);  // another interface keeps its copy
  cache.insert(a_record(2, 120), 2, t0 + 5s);
  // The flushing .2 on interface 2 does not remove .1 at once. It expires a second later, while
  // interface 3's copy of .1 is untouched.
  EXPECT_EQ(live_a(cache), (std::vector<std::uint8_t>{1, 1, 2}));
  cache.expire(t0 + 6s + 1ms);
  EXPECT_EQ(live_a(cache), (std::vector<std::uint8_t>{1, 2}));

  // Records of one burst (within a second) do not flush each other; shared ones never do.
  cache.insert(a_record(3, 120), 2, t0 + 5s + 200ms);
  // The .3 record arrived 200ms after .2, inside the same burst, so .2 survives. This record has
  // no flush bit, so interface 3's .1 is kept.
  cache.insert(a_record(4, 120, false), 3, t0 + 30s);
  cache.expire(t0 + 40s);
  EXPECT_EQ(live_a(cache), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(RecordCache, FloodIsBoundedAndNeverKeepsOutNewRecords) {
  RecordCache cache;
  const auto t0 = Clock::now();
  // Each record has its own name, TTL 0xFFFFFFFF and a later arrival time, so only the size bound
  // can remove any. One hundred more than kMaxEntries are inserted.
  for (unsigned i = 0; i < RecordCache::kMaxEntries + 100; ++i) {
    dns::Record record{dns::Name::from_dotted("h" + std::to_string(i) + ".local."), dns::kTypeA, false,
                       0xFFFFFFFF, dns::AData{{10, 0, 0, 1}}};
    cache.insert(record, 1, t0 + std::chrono::milliseconds(i));
  }
  EXPECT_EQ(cache.size(), RecordCache::kMaxEntries);
  // What came last is kept; what was received first made room for it.
  cache.insert(a_record(1, 120), 2, t0 + 10s);
  EXPECT_EQ(live_a(cache), (std::vector<std::uint8_t>{1}));
  // The flood evicted h0 through h99, and the new kx-a record evicted h100. So h0 is gone and h200
  // remains.
  EXPECT_TRUE(cache.find(dns::Name::from_dotted("h0.local."), dns::kTypeA).empty());
  EXPECT_FALSE(cache.find(dns::Name::from_dotted("h200.local."), dns::kTypeA).empty());
  EXPECT_EQ(cache.size(), RecordCache::kMaxEntries);

  // One name cannot hold the whole cache either: its oldest data goes first.
  for (unsigned i = 0; i < 2 * RecordCache::kMaxPerName; ++i)
    cache.insert(a_record(static_cast<std::uint8_t>(i), 120), 3, t0 + 20s + std::chrono::milliseconds(i));
  const auto live = live_a(cache);
  EXPECT_LE(live.size(), RecordCache::kMaxPerName);
  // The last record inserted carries 2*kMaxPerName-1, so the newest must be among those kept.
  EXPECT_EQ(live.back(), 2 * RecordCache::kMaxPerName - 1);
  // Two hundred years later every entry, even those with the largest TTL, has expired. The test
  // expects the cache still to be full, so exactly kMaxEntries are returned.
  EXPECT_EQ(cache.expire(t0 + std::chrono::hours(24 * 365 * 200)).size(), RecordCache::kMaxEntries);
}
