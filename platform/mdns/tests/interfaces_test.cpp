/*
 * Checks on_link against a table of source addresses: a source passes only when it falls inside
 * the prefix of an address owned by the interface it arrived on. The table also expects fe80::1 to
 * pass on interface 2, which owns no fe80 prefix.
 */
#include "interfaces.hpp"

#include <gtest/gtest.h>

using namespace kx4800::platform::mdns;

TEST(OnLink, OnlyNeighboursOfTheArrivalInterfaceMayAnswer) {
  const std::vector<InterfaceAddress> own{
      {2, "veth-app", asio::ip::make_address("192.168.77.2"), 24},
      {2, "veth-app", asio::ip::make_address("fd00:77::2"), 64},
      {3, "wlan0", asio::ip::make_address("10.1.0.5"), 16},
  };
  const struct {
    const char* source;
    unsigned interface;
    bool on_link;
  } cases[] = {
      {"192.168.77.1", 2, true},  {"192.168.77.254", 2, true}, {"192.168.78.1", 2, false},
      {"10.1.200.7", 2, false},   {"10.1.200.7", 3, true},     {"8.8.8.8", 3, false},
      {"fd00:77::1", 2, true},    {"fd00:78::1", 2, false},    {"fe80::1", 2, true},
      {"192.168.77.1", 9, false}, {"fd00:77::1", 3, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(on_link(asio::ip::make_address(c.source), c.interface, own), c.on_link)
        << c.source << " on " << c.interface;
}
