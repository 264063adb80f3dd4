/*
 * Runs a test HTTP server on a loopback port. One acceptor thread accepts connections and starts a
 * thread per connection that runs the handler on a Connection, which reads request heads and
 * bodies and writes raw replies. Bytes read past a head stay in pending_, and later reads consume
 * them first. Socket guards its fd with a mutex, so the destructor can shut down or close it while
 * a handler uses it. Gate lets threads wait for a signal. The destructor stops accepting, shuts
 * every connection down, and joins every thread before closing.
 */
#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "kx4800/platform/runtime/fatal_stop.hpp"

namespace kx4800::testing {

namespace {
// Appends errno's text, so it is called right after the failing system call.
[[noreturn]] void fail(const char* what) {
  kx4800::platform::runtime::fatal_stop(std::string("loopback server: ") + what + ": " +
                                        std::strerror(errno));
}

// The cast to unsigned char keeps tolower defined for bytes above 127.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

// Returns the first header with a matching name, in arrival order.
std::optional<std::string> RequestHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equal_ignoring_case(key, name)) return value;
  return std::nullopt;
}

std::vector<std::string> RequestHead::header_names() const {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.first);
  return names;
}

std::size_t Connection::read_some(char* buffer, std::size_t capacity) {
  // Bytes already read past the head are served before the socket is read again.
  if (!pending_.empty()) {
    const std::size_t n = std::min(capacity, pending_.size());
    std::memcpy(buffer, pending_.data(), n);
    pending_.erase(0, n);
    return n;
  }
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, capacity, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    // Errors other than EINTR return 0, the same as a closed peer, so callers stop reading.
    if (errno != EINTR) return 0;
  }
}

std::optional<RequestHead> Connection::read_head() {
  std::string data = std::exchange(pending_, {});
  std::size_t end = 0;
  // Reads until the blank line that ends the head; a socket that closes or fails first gives no
  // head.
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  // Bytes after the blank line belong to the body or the next request, so they are kept for
  // read_some.
  pending_ = data.substr(end + 4);
  // Keeps the last header's CRLF so that every line ends with one, which the loop below relies on.
  data.resize(end + 2);

  RequestHead head;
  std::size_t line_end = data.find("\r\n");
  const std::string request_line = data.substr(0, line_end);
  const auto first_space = request_line.find(' ');
  const auto second_space = request_line.find(' ', first_space + 1);
  head.method = request_line.substr(0, first_space);
  head.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  // Example: "GET / HTTP/1.1\r\nHost: x\r\n" gives method GET, target /, and one header Host with
  // value x.
  for (std::size_t start = line_end + 2; start < data.size(); start = line_end + 2) {
    line_end = data.find("\r\n", start);
    const std::string line = data.substr(start, line_end - start);
    const auto colon = line.find(':');
    std::string value = line.substr(colon + 1);
    // Only spaces are trimmed, and only at the front of the value.
    value.erase(0, value.find_first_not_of(' '));
    head.headers.emplace_back(line.substr(0, colon), value);
  }
  return head;
}

std::string Connection::read_exact(std::size_t n) {
  std::string data(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const std::size_t k = read_some(data.data() + got, n - got);
    // A closed socket ends the read early, so the result may be shorter than n.
    if (k == 0) break;
    got += k;
  }
  data.resize(got);
  return data;
}

std::uint64_t Connection::discard(std::uint64_t n) {
  // A 1 MiB scratch buffer; the bytes read are thrown away.
  std::vector<char> buffer(1 << 20);
  std::uint64_t got = 0;
  while (got < n) {
    const std::size_t k =
        read_some(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), n - got)));
    if (k == 0) break;
    got += k;
  }
  return got;
}

// Reads until the peer closes or an error occurs, and returns the count.
std::uint64_t Connection::drain() { return discard(UINT64_MAX); }

bool Connection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Connection::write_pattern(std::uint64_t offset, std::uint64_t n) {
  // 251 * 4177 bytes: the pattern repeats exactly across block boundaries.
  static const std::string block = [] {
    std::string b(251 * 4177, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(pattern_byte(i));
    return b;
  }();
  std::uint64_t sent = 0;
  while (sent < n) {
    // offset sets where in the repeating pattern this write starts, so a body sent in several
    // calls continues one sequence.
    const std::size_t start = static_cast<std::size_t>((offset + sent) % block.size());
    const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(block.size() - start, n - sent));
    if (!write(std::string_view(block).substr(start, len))) return false;
    sent += len;
  }
  return true;
}

void Socket::shutdown_both() {
  std::lock_guard lock(mutex);
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void Socket::close() {
  std::lock_guard lock(mutex);
  if (fd >= 0) ::close(std::exchange(fd, -1));
}

void Connection::reset() {
  // Lingering on with zero time makes close send a reset instead of a normal close.
  linger hard{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  socket_->close();
}

void Gate::open() const {
  std::lock_guard lock(state_->mutex);
  state_->opened = true;
  state_->opened_cv.notify_all();
}

void Gate::wait() const {
  std::unique_lock lock(state_->mutex);
  // The predicate covers spurious wakeups and an open that happened before the wait.
  state_->opened_cv.wait(lock, [&] { return state_->opened; });
}

bool Gate::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // True if the gate opened within the limit.
  return state_->opened_cv.wait_for(lock, limit, [&] { return state_->opened; });
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail("socket");
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The zeroed port lets the system pick one, which getsockname then reads back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (::listen(listen_fd_, 64) != 0) fail("listen");
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting sockets down unblocks handler threads waiting in recv.
    for (auto& connection : connections_) connection.first->shutdown_both();
  }
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The listening socket's shutdown makes the blocked accept4 fail, so accept_loop returns.
  acceptor_.join();
  ::close(listen_fd_);
  // No lock is taken: the acceptor has been joined, so nothing adds to connections_ any more.
  for (auto& connection : connections_) {
    connection.second.join();
    connection.first->close();
  }
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::lock_guard lock(mutex_);
    // A connection accepted during shutdown is closed at once.
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++accepted_;
    auto socket = std::make_shared<Socket>();
    socket->fd = fd;
    connections_.emplace_back(socket, std::thread([this, socket] {
                                Connection connection(socket);
                                handler_(connection);
                                std::lock_guard lock(socket->mutex);
                                // Once the handler returns, the write side is shut so the client
                                // sees the end of the reply; only the destructor or reset closes
                                // the fd.
                                if (socket->fd >= 0) ::shutdown(socket->fd, SHUT_WR);
                              }));
  }
}

// Example: status 200, reason OK, lines {"Content-Length: 3"} give "HTTP/1.1 200
// OK\r\nContent-Length: 3\r\n\r\n".
std::string reply_head(int status, std::string_view reason, const std::vector<std::string>& header_lines) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& line : header_lines) head += line + "\r\n";
  return head + "\r\n";
}

}  // namespace kx4800::testing
