#pragma once
// The computer's addresses on interfaces that can carry multicast DNS.
#include <asio/ip/address.hpp>
#include <string>
#include <vector>

namespace kx4800::platform::mdns {

struct InterfaceAddress {
  unsigned index = 0;
  std::string name;
  asio::ip::address address;
  unsigned prefix_length = 0;  // of the subnet the address belongs to
  bool operator==(const InterfaceAddress&) const = default;
};

// Addresses of interfaces that are up, multicast-capable and not loopback.
std::vector<InterfaceAddress> list_interface_addresses();

// True when `source` is a neighbour on the link of `interface_index`: an IPv6
// link-local address, or an address in the subnet of one of the interface's
// own addresses.
bool on_link(const asio::ip::address& source, unsigned interface_index,
             const std::vector<InterfaceAddress>& addresses);

}  // namespace kx4800::platform::mdns
