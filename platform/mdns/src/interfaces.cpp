#include "interfaces.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace kx4800::platform::mdns {

std::vector<InterfaceAddress> list_interface_addresses() {
  std::vector<InterfaceAddress> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    const auto flags = entry->ifa_flags;
    if ((flags & IFF_UP) == 0 || (flags & IFF_MULTICAST) == 0 || (flags & IFF_LOOPBACK) != 0) continue;
    const unsigned index = ::if_nametoindex(entry->ifa_name);
    if (index == 0) continue;
    if (entry->ifa_addr->sa_family == AF_INET) {
      sockaddr_in address{};
      std::memcpy(&address, entry->ifa_addr, sizeof address);
      asio::ip::address_v4::bytes_type bytes;
      std::memcpy(bytes.data(), &address.sin_addr, bytes.size());
      found.push_back({index, entry->ifa_name, asio::ip::address_v4(bytes)});
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      sockaddr_in6 address{};
      std::memcpy(&address, entry->ifa_addr, sizeof address);
      asio::ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), &address.sin6_addr, bytes.size());
      asio::ip::address_v6 v6(bytes);
      if (v6.is_link_local()) v6.scope_id(index);
      found.push_back({index, entry->ifa_name, v6});
    }
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace kx4800::platform::mdns
