#pragma once
// What a browse reports about the instances of its service type.
#include <asio/ip/address.hpp>
#include <asio/ip/address_v4.hpp>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kx4800::platform::mdns {

// An address and the interface it was learnt on. IPv6 link-local addresses
// also carry the interface as their scope id.
struct ScopedAddress {
  asio::ip::address address;
  unsigned interface_index = 0;
  bool operator==(const ScopedAddress&) const = default;
};

struct SearchStarted {
  std::string service_type;
};
struct ServiceFound {
  std::string service_type;
  std::string fullname;
};
// Sent when an instance first has a port and an address, and again whenever
// its port, host or addresses change, and once more for each new browse.
struct ServiceResolved {
  std::string service_type;
  std::string fullname;   // "<instance>.<service type>"
  std::string host_name;  // the SRV target
  std::uint16_t port = 0;
  std::vector<std::string> txt;
  std::vector<asio::ip::address_v4> ipv4_addresses;  // each once
  std::vector<ScopedAddress> addresses;              // IPv4 and IPv6, per interface
};
// The instance's pointer record expired or was withdrawn by a goodbye.
struct ServiceRemoved {
  std::string service_type;
  std::string fullname;
};
struct SearchStopped {
  std::string service_type;
};
using BrowseEvent = std::variant<SearchStarted, ServiceFound, ServiceResolved, ServiceRemoved, SearchStopped>;

}  // namespace kx4800::platform::mdns
