#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests and benchmarks. Each
// connection runs the handler on a thread of its own, which reads and writes
// raw bytes, so a test can stall, drop a connection half-way or check the
// exact order of request headers.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kx4800::testing {

struct RequestHead {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  // The first value of a header (names compared without regard to case).
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  [[nodiscard]] std::vector<std::string> header_names() const;
};

// A connection's socket, closed once by whichever side ends it first.
struct Socket {
  std::mutex mutex;
  int fd;
  void shutdown_both();
  void close();
};

class Connection {
 public:
  explicit Connection(std::shared_ptr<Socket> socket) : socket_(std::move(socket)), fd_(socket_->fd) {}
  // The request line and headers; nothing when the peer closed first.
  std::optional<RequestHead> read_head();
  // Up to `n` bytes (fewer only when the peer closed).
  std::string read_exact(std::size_t n);
  // Reads and drops up to `n` bytes; answers how many arrived.
  std::uint64_t discard(std::uint64_t n);
  // Reads until the peer closes; answers how many bytes arrived.
  std::uint64_t drain();
  bool write(std::string_view bytes);
  // Sends `n` bytes of a repeating pattern (byte i is i % 251).
  bool write_pattern(std::uint64_t offset, std::uint64_t n);
  // Drops the connection at once with a reset.
  void reset();

 private:
  std::size_t read_some(char* buffer, std::size_t capacity);
  std::shared_ptr<Socket> socket_;
  int fd_;
  std::string pending_;
};

// Byte i of the pattern that write_pattern sends.
inline unsigned char pattern_byte(std::uint64_t i) { return static_cast<unsigned char>(i % 251); }

// A one-way latch that handlers wait on.
class Gate {
 public:
  Gate() : state_(std::make_shared<State>()) {}
  void open() const;
  void wait() const;
  // False when the time ran out first.
  bool wait_for(std::chrono::milliseconds limit) const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable opened_cv;
    bool opened = false;
  };
  std::shared_ptr<State> state_;
};

// Opens a gate when it goes out of scope; declared after a server, it lets
// the server's handlers finish before the server joins them.
struct OpenOnExit {
  Gate gate;
  ~OpenOnExit() { gate.open(); }
};

class LoopbackServer {
 public:
  using Handler = std::function<void(Connection&)>;
  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string url(std::string_view path = "/") const;
  [[nodiscard]] int connections() const { return accepted_.load(); }

 private:
  void accept_loop();

  Handler handler_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  bool stopping_ = false;
  std::list<std::pair<std::shared_ptr<Socket>, std::thread>> connections_;
  std::thread acceptor_;
};

// An HTTP/1.1 reply head: status line, the given header lines, blank line.
std::string reply_head(int status, std::string_view reason, const std::vector<std::string>& header_lines);

}  // namespace kx4800::testing
