// Round trips of the instrument drivers over pseudo-terminals against the
// simulators, beside the time the same bytes would need on the real wire.
// A pseudo-terminal has no baud rate, so the measured time is the drivers'
// own overhead plus the simulator's reaction. Prints figures; asserts nothing.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hm310p/client.hpp"
#include "kx4800/simulators/power_supply_simulator.hpp"
#include "kx4800/simulators/relay_board_simulator.hpp"
#include "kx4800/simulators/run.hpp"
#include "relay_board/client.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using kx4800::simulators::run;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// 8N1: a start bit, eight data bits and a stop bit per byte.
double wire_ms(std::size_t bytes, double baud) { return static_cast<double>(bytes) * 10.0 / baud * 1000.0; }

struct Figures {
  double median;
  double mean;
  double worst;
};

Figures summarise(std::vector<double> samples) {
  std::ranges::sort(samples);
  double sum = 0;
  for (double s : samples) sum += s;
  return {samples[samples.size() / 2], sum / static_cast<double>(samples.size()), samples.back()};
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

void modbus_write_and_echo(int runs) {
  asio::io_context io;
  kx4800::simulators::PowerSupplySimulator sim;
  auto supply = run(io, hm310p::Hm310p::connect(sim.path()));
  if (!supply) fail(supply.error().message());
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    auto done = run(io, supply->set_output(i % 2 == 0));
    samples.push_back(milliseconds(Clock::now() - start));
    if (!done) fail(done.error().message());
  }
  const Figures f = summarise(samples);
  // Request and echoed answer are 8 bytes each.
  const double floor = wire_ms(16, hm310p::Hm310p::kBaud);
  std::printf("modbus FC06 write+echo over pty (%d runs): median %.3f ms, mean %.3f ms, worst %.3f ms\n",
              runs, f.median, f.mean, f.worst);
  std::printf(
      "  wire-time floor at %u baud (16 bytes): %.3f ms; driver overhead on top of the wire: ~%.3f ms\n",
      hm310p::Hm310p::kBaud, floor, f.median);
}

void relay_open_all(int runs) {
  asio::io_context io;
  kx4800::simulators::RelayBoardSimulator sim;
  auto board = run(io, relay_board::RelayBoard::connect(sim.path()));
  if (!board) fail(board.error().message());
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    auto done = run(io, board->open_all());
    samples.push_back(milliseconds(Clock::now() - start));
    if (!done) fail(done.error().message());
  }
  const Figures f = summarise(samples);
  // Per relay: "r<n> 0\n" sent, "r<n> 0\r\n" echoed, "OK\r\n" answered.
  std::size_t bytes = 0;
  for (int relay = 0; relay < 50; ++relay) {
    const std::size_t command = std::to_string(relay).size() + 3;
    bytes += (command + 1) + (command + 2) + 4;
  }
  const double floor = wire_ms(bytes, relay_board::RelayBoard::kBaud);
  std::printf(
      "relay open_all, 50 commands over pty (%d runs): median %.3f ms (%.3f ms per command), worst %.3f ms\n",
      runs, f.median, f.median / 50, f.worst);
  std::printf("  wire-time floor at %u baud (%zu bytes): %.3f ms; driver overhead per command: ~%.3f ms\n",
              relay_board::RelayBoard::kBaud, bytes, floor, f.median / 50);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  modbus_write_and_echo(runs);
  relay_open_all(std::max(1, runs / 10));
  return 0;
}
