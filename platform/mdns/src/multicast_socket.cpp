/*
 * Wraps one UDP socket for a single address family on the multicast DNS port. open creates,
 * configures and binds it non-blocking. join adds the group on each interface, and send picks the
 * outgoing interface on every call. start begins a chain of asio readiness waits. Each wait drains
 * the socket with recvmsg and hands each datagram, its source and its arrival interface to the
 * receiver. close makes the pending wait complete with an error, which ends the chain.
 */
#include "multicast_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace kx4800::platform::mdns {
namespace {

constexpr const char* kGroupV4 = "224.0.0.251";
constexpr const char* kGroupV6 = "ff02::fb";

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::expected<void, std::string> set_int(int fd, int level, int option, int value, const char* what) {
  if (::setsockopt(fd, level, option, &value, sizeof value) != 0) return std::unexpected(errno_text(what));
  return {};
}

}  // namespace

// The buffer is one byte longer than kMaxDatagram, so a datagram over the limit shows up as a
// longer length and can be dropped.
MulticastSocket::MulticastSocket(asio::io_context& io, Family family, std::uint16_t port)
    : family_(family), port_(port), socket_(io), buffer_(kMaxDatagram + 1) {}

std::expected<std::unique_ptr<MulticastSocket>, std::string> MulticastSocket::open(asio::io_context& io,
                                                                                   Family family,
                                                                                   std::uint16_t port) {
  // The object lives on the heap so that its address, captured as this by the wait handler, stays
  // fixed.
  std::unique_ptr<MulticastSocket> self(new MulticastSocket(io, family, port));
  auto& socket = self->socket_;
  const bool v4 = family == Family::v4;
  asio::error_code error;
  socket.open(v4 ? asio::ip::udp::v4() : asio::ip::udp::v6(), error);
  if (error) return std::unexpected("open socket: " + error.message());
  const int fd = socket.native_handle();
  // Each option is set only if all earlier ones succeeded, so the first error's text is what is
  // returned. Address and port reuse let other mDNS programs on the host bind the same port.
  std::expected<void, std::string> set = set_int(fd, SOL_SOCKET, SO_REUSEADDR, 1, "SO_REUSEADDR");
  if (set) set = set_int(fd, SOL_SOCKET, SO_REUSEPORT, 1, "SO_REUSEPORT");
  if (v4) {
    // Packet info is what drain reads to learn the arrival interface.
    if (set) set = set_int(fd, IPPROTO_IP, IP_PKTINFO, 1, "IP_PKTINFO");
    if (set) set = set_int(fd, IPPROTO_IP, IP_MULTICAST_TTL, 255, "IP_MULTICAST_TTL");
    // Loopback lets other processes on this host see what this socket sends.
    if (set) set = set_int(fd, IPPROTO_IP, IP_MULTICAST_LOOP, 1, "IP_MULTICAST_LOOP");
  } else {
    // This keeps the IPv6 socket from receiving IPv4-mapped traffic, which the separate IPv4
    // socket handles.
    if (set) set = set_int(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1, "IPV6_V6ONLY");
    if (set) set = set_int(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, 1, "IPV6_RECVPKTINFO");
    if (set) set = set_int(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, 255, "IPV6_MULTICAST_HOPS");
    if (set) set = set_int(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 1, "IPV6_MULTICAST_LOOP");
  }
  if (!set) return std::unexpected(set.error());
  const asio::ip::udp::endpoint any(
      v4 ? asio::ip::address(asio::ip::address_v4::any()) : asio::ip::address(asio::ip::address_v6::any()),
      port);
  socket.bind(any, error);
  if (error) return std::unexpected("bind port " + std::to_string(port) + ": " + error.message());
  socket.non_blocking(true, error);
  if (error) return std::unexpected("non-blocking mode: " + error.message());
  return self;
}

std::expected<void, std::string> MulticastSocket::join(unsigned interface_index) {
  const int fd = socket_.native_handle();
  int result = 0;
  if (family_ == Family::v4) {
    ip_mreqn request{};
    ::inet_pton(AF_INET, kGroupV4, &request.imr_multiaddr);
    // Membership is per interface, so join is called once for each interface index.
    request.imr_ifindex = static_cast<int>(interface_index);
    result = ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);
  } else {
    ipv6_mreq request{};
    ::inet_pton(AF_INET6, kGroupV6, &request.ipv6mr_multiaddr);
    request.ipv6mr_interface = interface_index;
    result = ::setsockopt(fd, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &request, sizeof request);
  }
  // Already a member (the interface came back): nothing to do.
  if (result != 0 && errno != EADDRINUSE) return std::unexpected(errno_text("join multicast group"));
  return {};
}

std::expected<void, std::string> MulticastSocket::send(std::span<const std::uint8_t> bytes,
                                                       unsigned interface_index) {
  const int fd = socket_.native_handle();
  ssize_t sent = -1;
  if (family_ == Family::v4) {
    ip_mreqn outgoing{};
    outgoing.imr_ifindex = static_cast<int>(interface_index);
    // One socket serves every interface, so the outgoing interface is set again before each IPv4
    // send.
    if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing) != 0)
      return std::unexpected(errno_text("IP_MULTICAST_IF"));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    ::inet_pton(AF_INET, kGroupV4, &to.sin_addr);
    sent = ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } else {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port_);
    // For IPv6, the destination's scope id chooses the interface instead.
    to.sin6_scope_id = interface_index;
    ::inet_pton(AF_INET6, kGroupV6, &to.sin6_addr);
    sent = ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  if (sent < 0) return std::unexpected(errno_text("send"));
  return {};
}

void MulticastSocket::start(Receiver receiver) {
  receiver_ = std::move(receiver);
  wait_readable();
}

void MulticastSocket::close() {
  asio::error_code ignored;
  socket_.close(ignored);
}

void MulticastSocket::wait_readable() {
  socket_.async_wait(asio::ip::udp::socket::wait_read, [this](const asio::error_code& error) {
    // A completion with an error, as after close, ends the chain without draining.
    if (error) return;  // closed
    drain();
    // The wait is issued again after each drain, so reception continues.
    wait_readable();
  });
}

void MulticastSocket::drain() {
  const int fd = socket_.native_handle();
  for (;;) {
    sockaddr_storage from{};
    iovec io{buffer_.data(), buffer_.size()};
    // Room for the packet info control message that gives the arrival interface.
    alignas(cmsghdr) std::uint8_t control[256];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = ::recvmsg(fd, &message, 0);
    // The socket is non-blocking, so the loop ends when no datagram is left.
    if (length < 0) return;  // EAGAIN, or an error the next wait reports
    // Truncated or oversized datagrams are skipped, and reading goes on.
    if ((message.msg_flags & MSG_TRUNC) != 0 || static_cast<std::size_t>(length) > kMaxDatagram) continue;

    // The index stays 0 if no packet info control message arrived.
    unsigned interface_index = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(header), sizeof info);
        interface_index = static_cast<unsigned>(info.ipi_ifindex);
      } else if (header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_PKTINFO) {
        in6_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(header), sizeof info);
        interface_index = info.ipi6_ifindex;
      }
    }
    asio::ip::udp::endpoint source;
    if (from.ss_family == AF_INET) {
      sockaddr_in address{};
      std::memcpy(&address, &from, sizeof address);
      asio::ip::address_v4::bytes_type bytes;
      std::memcpy(bytes.data(), &address.sin_addr, bytes.size());
      source = {asio::ip::address_v4(bytes), ntohs(address.sin_port)};
    } else if (from.ss_family == AF_INET6) {
      sockaddr_in6 address{};
      std::memcpy(&address, &from, sizeof address);
      asio::ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), &address.sin6_addr, bytes.size());
      // The IPv6 scope id is kept, so a link-local source still names its interface.
      source = {asio::ip::address_v6(bytes, address.sin6_scope_id), ntohs(address.sin6_port)};
    } else {
      continue;
    }
    // The span points into buffer_, which the next recvmsg overwrites, so the receiver must copy
    // anything it keeps.
    receiver_(Datagram{std::span(buffer_.data(), static_cast<std::size_t>(length)), source, interface_index});
  }
}

}  // namespace kx4800::platform::mdns
