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
  bool operator==(const InterfaceAddress&) const = default;
};

// Addresses of interfaces that are up, multicast-capable and not loopback.
std::vector<InterfaceAddress> list_interface_addresses();

}  // namespace kx4800::platform::mdns
