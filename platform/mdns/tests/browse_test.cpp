/*
 * Tests cache admission and browse evaluation directly on RecordCache and evaluate, without
 * sockets, and replays stored browse sequences. The flood test shows that records unrelated to the
 * browsed type never reach the cache, while an announcement is admitted and resolved.
 */
#include "browse.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "browse_sequence.hpp"

using namespace kx4800::platform::mdns;

namespace {

const auto kType = dns::Name::from_dotted("_kx4800_server._tcp.local.");
const auto kInstance = dns::Name::from_dotted("kx-a._kx4800_server._tcp.local.");
const auto kHost = dns::Name::from_dotted("kx-a.local.");

dns::Message response(std::vector<dns::Record> records) {
  dns::Message message;
  // 0x8400 sets the response and authoritative-answer bits of the DNS header flags.
  message.flags = 0x8400;
  message.answers = std::move(records);
  return message;
}

}  // namespace

TEST(Browse, UnrelatedRecordsAreNotCachedAndKeepNoUnitOut) {
  RecordCache cache;
  const auto now = Clock::now();
  const std::vector<dns::Name> types{kType};
  // 14 packets of 300 unrelated A records with the largest TTL.
  for (int packet = 0; packet < 14; ++packet) {
    std::vector<dns::Record> flood;
    for (int i = 0; i < 300; ++i)
      flood.push_back(
          {dns::Name::from_dotted("h" + std::to_string(packet) + "-" + std::to_string(i) + ".local."),
           dns::kTypeA, false, 0xFFFFFFFF, dns::AData{{10, 0, 0, 1}}});
    admit(cache, response(std::move(flood)), types, 2, now);
  }
  // The 4200 records exceed kMaxEntries and could have filled the cache if admitted. None relates
  // to the browsed type, so none is kept.
  EXPECT_EQ(cache.size(), 0u);

  // Addresses of a host are taken once an SRV record names it, in the same response too.
  admit(cache, response({{kHost, dns::kTypeA, true, 120, dns::AData{{192, 168, 77, 1}}}}), types, 2, now);
  // An address record alone is not taken while no cached SRV names its host.
  EXPECT_EQ(cache.size(), 0u);
  admit(cache,
        response({{kType, dns::kTypePtr, false, 4500, dns::PtrData{kInstance}},
                  {kType, dns::kTypePtr, false, 4500, dns::PtrData{kHost}},  // no instance of the type
                  {kInstance, dns::kTypeSrv, true, 120, dns::SrvData{0, 0, 8080, kHost}},
                  {kInstance, dns::kTypeTxt, true, 120, dns::TxtData{{"path=/v0"}}},
                  {kHost, dns::kTypeA, true, 120, dns::AData{{192, 168, 77, 1}}},
                  {dns::Name::from_dotted("other.local."), dns::kTypeA, true, 120,
                   dns::AData{{192, 168, 77, 2}}}}),
        types, 2, now);
  // Four records are kept: the PTR naming an instance of the type, that instance's SRV and TXT,
  // and the A record of the host the SRV names. The PTR to a plain host and the other host's A
  // record are dropped.
  EXPECT_EQ(cache.size(), 4u);

  // A fresh browse that is due now, with the first retry interval and no instances yet.
  Browse browse{"_kx4800_server._tcp.local.", kType, now, kFirstRetry, {}};
  std::vector<BrowseEvent> events;
  evaluate(browse, cache, now, events);
  // The second event is the resolution, so this one response is enough to resolve the instance.
  ASSERT_EQ(events.size(), 2u);
  const auto& resolved = std::get<ServiceResolved>(events[1]);
  EXPECT_EQ(resolved.port, 8080);
  EXPECT_EQ(resolved.ipv4_addresses,
            (std::vector<asio::ip::address_v4>{asio::ip::make_address_v4("192.168.77.1")}));
}

TEST(Browse, SeedAndRegressionSequencesStillFindTheUnit) {
  // Sequences the stateful fuzzer starts from or once failed on; ASan runs them here.
  int files = 0;
  for (const char* folder : {"/browse-seeds", "/browse-regressions"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(KX4800_MDNS_PACKETS_DIR + std::string(folder))) {
      // The placeholder file is not a sequence.
      if (!entry.is_regular_file() || entry.path().filename() == ".gitkeep") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
      // Each sequence must play through with no failure message; the file is named if one appears.
      EXPECT_EQ(play_sequence(bytes), "") << entry.path();
      ++files;
    }
  }
  // Keeps the test from passing when the folders are empty.
  EXPECT_GT(files, 0);
}
