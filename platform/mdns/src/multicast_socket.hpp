#pragma once
// One UDP socket of one address family bound to the multicast DNS port,
// joined to the group per interface, sending per interface and telling on
// which interface each datagram arrived.
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kx4800::platform::mdns {

enum class Family { v4, v6 };

struct Datagram {
  std::span<const std::uint8_t> bytes;
  asio::ip::udp::endpoint source;
  unsigned interface_index = 0;
};

class MulticastSocket {
 public:
  // Largest datagram multicast DNS allows; anything longer is dropped.
  static constexpr std::size_t kMaxDatagram = 9000;

  using Receiver = std::function<void(const Datagram&)>;

  static std::expected<std::unique_ptr<MulticastSocket>, std::string> open(asio::io_context& io,
                                                                           Family family, std::uint16_t port);

  [[nodiscard]] Family family() const { return family_; }
  std::expected<void, std::string> join(unsigned interface_index);
  std::expected<void, std::string> send(std::span<const std::uint8_t> bytes, unsigned interface_index);
  // Receives until close(); `receiver` runs on the io_context's thread.
  void start(Receiver receiver);
  void close();

 private:
  MulticastSocket(asio::io_context& io, Family family, std::uint16_t port);
  void wait_readable();
  void drain();

  Family family_;
  std::uint16_t port_;
  asio::ip::udp::socket socket_;
  Receiver receiver_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace kx4800::platform::mdns
