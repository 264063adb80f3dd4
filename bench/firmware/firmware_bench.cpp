// Two roles, so that the measured process holds nothing but the transfer:
//   kx4800_bench_firmware serve            loopback CDN and unit servers; prints their ports
//   kx4800_bench_firmware stream CDN UNIT  one stream_firmware_from_cdn; prints its figures
// The CDN serves GET /<bytes> as that many pattern bytes with a Content-Length;
// the unit reads a body of Content-Length bytes, or a chunked one, and answers 200.
#include <sys/resource.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "loopback_server.hpp"
#include "upload/firmware_commands.hpp"

namespace {

using kx4800::testing::Connection;

// Answers each request with a body whose length is the request target without its leading slash.
// For example, GET /1048576 gets a Content-Length of 1048576 followed by that many pattern bytes
// starting at offset 0. A failed body write ends the connection.
void serve_cdn(Connection& c) {
  while (auto head = c.read_head()) {
    const auto size = std::stoull(head->target.substr(1));
    c.write(kx4800::testing::reply_head(200, "OK", {"Content-Length: " + std::to_string(size)}));
    if (!c.write_pattern(0, size)) return;
  }
}

// Reads one byte at a time until CRLF and returns the line without it. If the peer closes first,
// the partial line is returned as read.
std::string read_line(Connection& c) {
  std::string line;
  while (!line.ends_with("\r\n")) {
    auto byte = c.read_exact(1);
    if (byte.empty()) return line;
    line += byte;
  }
  return line.substr(0, line.size() - 2);
}

// Drains each upload without keeping it and answers with the number of body bytes received, sent
// as a decimal body.
void serve_unit(Connection& c) {
  while (auto head = c.read_head()) {
    std::uint64_t received = 0;
    if (head->header("Transfer-Encoding") == "chunked") {
      for (;;) {
        // Chunk sizes are hexadecimal, so a size line "1a" announces 26 bytes. The read_line after
        // the data consumes the CRLF that closes the chunk.
        const auto size = std::stoull(read_line(c), nullptr, 16);
        received += c.discard(size);
        read_line(c);
        // The test comes after that read_line, so the blank line following the zero-size chunk is
        // consumed before the loop ends.
        if (size == 0) break;
      }
    } else {
      // Without chunking, Content-Length gives the number of bytes to discard; a missing header
      // counts as an empty body.
      received = c.discard(std::stoull(head->header("Content-Length").value_or("0")));
    }
    const auto body = std::to_string(received);
    c.write(kx4800::testing::reply_head(200, "OK", {"Content-Length: " + std::to_string(body.size())}) +
            body);
  }
}

// Counts progress messages instead of forwarding them, so the printed figures include how many the
// stream emitted.
class CountingChannel : public kx4800::core::ProgressChannel {
 public:
  void send(const kx4800::core::Json&) override { ++messages; }
  std::atomic<std::uint64_t> messages{0};
};

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

int stream(const std::string& cdn, const std::string& unit) {
  kx4800::platform::runtime::Runtime runtime(2, 2);
  kx4800::core::FirmwareUploadState state;
  auto channel = std::make_shared<CountingChannel>();
  const auto start = std::chrono::steady_clock::now();
  // Runs the stream on the runtime's io_context and blocks this thread on the future until the
  // coroutine completes.
  auto result =
      asio::co_spawn(runtime.io(),
                     kx4800::core::stream_firmware_from_cdn(state, cdn, unit, "bench.raucb", channel),
                     asio::use_future)
          .get();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  runtime.shutdown();
  if (!result) {
    std::fprintf(stderr, "stream failed: %s\n", result.error().c_str());
    return 1;
  }
  // Peak RSS and CPU time are those of the whole process, which in this role does nothing besides
  // the transfer.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("wall_s=%.3f cpu_s=%.3f peak_rss_kib=%ld progress_messages=%llu\n", wall.count(),
              seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss,
              static_cast<unsigned long long>(channel->messages.load()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A missing role reads as empty and falls through to the usage text with exit status 2.
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "serve") {
    kx4800::testing::LoopbackServer cdn(serve_cdn);
    kx4800::testing::LoopbackServer unit(serve_unit);
    // Prints both ports on one line. The servers keep serving until main returns, which happens
    // once stdin closes.
    std::cout << cdn.port() << ' ' << unit.port() << std::endl;
    std::string ignored;
    std::getline(std::cin, ignored);  // until stdin closes
    return 0;
  }
  if (role == "stream" && argc == 4) return stream(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s serve | stream CDN_URL UNIT_URL\n", argv[0]);
  return 2;
}
