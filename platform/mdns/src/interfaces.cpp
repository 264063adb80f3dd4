/*
 * Lists this host's addresses on interfaces that are up, multicast-capable and not loopback, and
 * decides whether a packet's source is on the link it arrived on. list_interface_addresses reads
 * getifaddrs into InterfaceAddress values, each with its interface index and netmask prefix
 * length. on_link checks a source against the prefixes of the addresses held on the receiving
 * interface.
 */
#include "interfaces.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace kx4800::platform::mdns {
namespace {

unsigned prefix_of(const sockaddr* netmask, unsigned maximum) {
  if (netmask == nullptr) return maximum;
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (netmask->sa_family == AF_INET) {
    std::memcpy(&v4, netmask, sizeof v4);
    bytes = reinterpret_cast<const std::uint8_t*>(&v4.sin_addr);
    size = 4;
  } else if (netmask->sa_family == AF_INET6) {
    std::memcpy(&v6, netmask, sizeof v6);
    bytes = v6.sin6_addr.s6_addr;
    size = 16;
  } else {
    return maximum;
  }
  unsigned prefix = 0;
  for (std::size_t i = 0; i < size; ++i) prefix += static_cast<unsigned>(std::popcount(bytes[i]));
  return prefix;
}

template <typename Bytes>
bool same_prefix(const Bytes& a, const Bytes& b, unsigned prefix) {
  // Whole bytes are compared while 8 or more bits remain, then the top bits of one byte. For
  // example, prefix 20 compares bytes 0 and 1 fully, then byte 2 under mask 0xF0, and stops there.
  // A prefix of 0 matches everything.
  for (std::size_t i = 0; i < a.size() && prefix > 0; ++i, prefix = prefix > 8 ? prefix - 8 : 0) {
    const auto mask = static_cast<std::uint8_t>(prefix >= 8 ? 0xFF : 0xFF << (8 - prefix));
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

}  // namespace

std::vector<InterfaceAddress> list_interface_addresses() {
  std::vector<InterfaceAddress> found;
  ifaddrs* list = nullptr;
  // If getifaddrs fails, the list comes back empty.
  if (::getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    const auto flags = entry->ifa_flags;
    if ((flags & IFF_UP) == 0 || (flags & IFF_MULTICAST) == 0 || (flags & IFF_LOOPBACK) != 0) continue;
    // Index 0 means the interface name could not be resolved, so the entry is skipped.
    const unsigned index = ::if_nametoindex(entry->ifa_name);
    if (index == 0) continue;
    if (entry->ifa_addr->sa_family == AF_INET) {
      sockaddr_in address{};
      std::memcpy(&address, entry->ifa_addr, sizeof address);
      asio::ip::address_v4::bytes_type bytes;
      std::memcpy(bytes.data(), &address.sin_addr, bytes.size());
      found.push_back(
          {index, entry->ifa_name, asio::ip::address_v4(bytes), prefix_of(entry->ifa_netmask, 32)});
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      sockaddr_in6 address{};
      std::memcpy(&address, entry->ifa_addr, sizeof address);
      asio::ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), &address.sin6_addr, bytes.size());
      asio::ip::address_v6 v6(bytes);
      // A link-local address is ambiguous across interfaces, so its scope records which interface
      // it belongs to.
      if (v6.is_link_local()) v6.scope_id(index);
      found.push_back({index, entry->ifa_name, v6, prefix_of(entry->ifa_netmask, 128)});
    }
  }
  ::freeifaddrs(list);
  return found;
}

bool on_link(const asio::ip::address& source, unsigned interface_index,
             const std::vector<InterfaceAddress>& addresses) {
  // An IPv6 link-local source is accepted on any interface, with no prefix check.
  if (source.is_v6() && source.to_v6().is_link_local()) return true;
  return std::any_of(addresses.begin(), addresses.end(), [&](const InterfaceAddress& own) {
    if (own.index != interface_index) return false;
    if (source.is_v4() && own.address.is_v4())
      return same_prefix(source.to_v4().to_bytes(), own.address.to_v4().to_bytes(), own.prefix_length);
    if (source.is_v6() && own.address.is_v6())
      return same_prefix(source.to_v6().to_bytes(), own.address.to_v6().to_bytes(), own.prefix_length);
    return false;
  });
}

}  // namespace kx4800::platform::mdns
