#pragma once
// A multicast DNS service browser with a daemon of its own.
//
// The daemon owns a thread and two UDP sockets on port 5353 (IPv4 224.0.0.251,
// IPv6 ff02::fb), joined and sent on per network interface. It browses service
// types with continuous querying, caches what responders say (TTL expiry,
// cache-flush, goodbyes) and reports through channels only:
//   - browse(type): a channel of BrowseEvent for that type;
//   - monitor(): a channel of DaemonEvent (errors, addresses of this computer
//     that appeared or went away).
// Every method is thread-safe and returns without waiting for the daemon.
#include <asio/ip/address.hpp>
#include <asio/ip/address_v4.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "kx4800/platform/mdns/browse_events.hpp"
#include "kx4800/platform/mdns/event_channel.hpp"

namespace kx4800::platform::mdns {

struct DaemonError {
  std::string message;
};
struct AddressAdded {
  asio::ip::address address;
  std::string interface_name;
};
struct AddressRemoved {
  asio::ip::address address;
  std::string interface_name;
};
using DaemonEvent = std::variant<DaemonError, AddressAdded, AddressRemoved>;

using BrowseChannel = std::shared_ptr<EventChannel<BrowseEvent>>;
using DaemonChannel = std::shared_ptr<EventChannel<DaemonEvent>>;

class ServiceDaemon {
 public:
  // Opens the sockets and starts the daemon's thread. Fails when neither an
  // IPv4 nor an IPv6 socket can be bound; a failure on one family or one
  // interface is reported later as a DaemonError instead.
  static std::expected<std::unique_ptr<ServiceDaemon>, std::string> create(std::uint16_t port = 5353);

  // Stops the daemon and waits for its thread.
  ~ServiceDaemon();
  ServiceDaemon(const ServiceDaemon&) = delete;
  ServiceDaemon& operator=(const ServiceDaemon&) = delete;

  // How often the computer's network interfaces are checked (default 1 s).
  std::expected<void, std::string> set_ip_check_interval(std::chrono::milliseconds interval);

  // Starts querying for `service_type` (e.g. "_http._tcp.local."). A browse of
  // a type already browsed replaces the earlier one, whose channel closes.
  std::expected<BrowseChannel, std::string> browse(const std::string& service_type);

  // Ends the browse of `service_type`: its channel gets SearchStopped and closes.
  std::expected<void, std::string> stop_browse(const std::string& service_type);

  // A channel of daemon events. Events from before the first monitor() are
  // kept for it.
  std::expected<DaemonChannel, std::string> monitor();

  // Asks the daemon to stop: every channel closes, the sockets are released.
  // Fails when the daemon has already been shut down.
  std::expected<void, std::string> shutdown();

  class Impl;

 private:
  explicit ServiceDaemon(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace kx4800::platform::mdns
