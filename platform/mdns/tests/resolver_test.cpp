/*
 * Walks resolve() through the stages of resolving one browsed instance from cached records: PTR,
 * then SRV, then A and AAAA for the SRV target. Missing names the first stage still lacking. The
 * test also checks instances_of and same_resolution.
 */
#include "resolver.hpp"

#include <gtest/gtest.h>

using namespace kx4800::platform::mdns;

namespace {

const auto kType = dns::Name::from_dotted("_kx4800_server._tcp.local.");
const auto kInstance = dns::Name::from_dotted("kx-a._kx4800_server._tcp.local.");
const auto kHost = dns::Name::from_dotted("kx-a.local.");

}  // namespace

TEST(Resolver, CollectsEveryAddressOfTheTargetPerInterface) {
  RecordCache cache;
  const auto now = Clock::now();
  cache.insert({kType, dns::kTypePtr, false, 4500, dns::PtrData{kInstance}}, 2, now);
  cache.insert({kType, dns::kTypePtr, false, 4500, dns::PtrData{kInstance}}, 3, now);
  // A pointer outside the browsed type is no instance of it.
  cache.insert({kType, dns::kTypePtr, false, 4500, dns::PtrData{kHost}}, 2, now);
  // The two PTRs on interfaces 2 and 3 name the same instance and count once. The PTR to kHost is
  // dropped because kHost is not under kType.
  ASSERT_EQ(instances_of(cache, kType).size(), 1u);

  // Only PTRs are cached, so the SRV is the first thing lacking.
  EXPECT_EQ(resolve(cache, kType, kInstance).missing, Missing::service);
  cache.insert({kInstance, dns::kTypeSrv, true, 120, dns::SrvData{0, 0, 8080, kHost}}, 2, now);
  auto resolution = resolve(cache, kType, kInstance);
  // The SRV names the host, but no address of it is cached yet.
  EXPECT_EQ(resolution.missing, Missing::addresses);
  ASSERT_TRUE(resolution.host);
  EXPECT_TRUE(resolution.host->equals(kHost));

  for (unsigned interface : {2u, 3u}) {
    cache.insert({kHost, dns::kTypeA, true, 120, dns::AData{{192, 168, 77, 1}}}, interface, now);
    cache.insert({kHost, dns::kTypeAaaa, true, 120,
                  dns::AaaaData{{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},
                 interface, now);
  }
  resolution = resolve(cache, kType, kInstance);
  ASSERT_EQ(resolution.missing, Missing::nothing);
  const auto& event = resolution.event;
  EXPECT_EQ(event.port, 8080);
  EXPECT_EQ(event.host_name, "kx-a.local.");
  ASSERT_EQ(event.ipv4_addresses.size(), 1u);
  // The same A and AAAA on interfaces 2 and 3 give 2×2 entries in addresses, kept per interface,
  // while ipv4_addresses holds the one distinct IPv4 value.
  ASSERT_EQ(event.addresses.size(), 4u);
  const auto link_local = event.addresses[3].address.to_v6();
  EXPECT_TRUE(link_local.is_link_local());
  // A link-local address needs a scope, so the AAAA learned on interface 3 carries scope id 3.
  EXPECT_EQ(link_local.scope_id(), 3u);
  EXPECT_EQ(event.addresses[3].interface_index, 3u);

  auto again = resolve(cache, kType, kInstance).event;
  EXPECT_TRUE(same_resolution(event, again));
  cache.insert({kInstance, dns::kTypeSrv, true, 120, dns::SrvData{0, 0, 8081, kHost}}, 2,
               now + std::chrono::seconds(2));
  // A newer SRV with port 8081 replaces the old one, so the resolution differs.
  EXPECT_FALSE(same_resolution(event, resolve(cache, kType, kInstance).event));
}
