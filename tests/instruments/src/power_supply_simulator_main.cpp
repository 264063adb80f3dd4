// The power supply simulator as a process, for the whole-program tests:
//   kx4800_power_supply_simulator <link> [<register>=<value> ...]
// links the pseudo-terminal as <link>, sets the given registers (decimal or
// 0x hex), prints "READY <link>" and serves until standard input closes.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "kx4800/simulators/power_supply_simulator.hpp"

namespace {

bool parse_word(std::string_view text, unsigned long& value) {
  const std::string owned(text);
  char* end = nullptr;
  value = std::strtoul(owned.c_str(), &end, 0);
  return !owned.empty() && end == owned.c_str() + owned.size() && value <= 0xFFFF;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <link> [<register>=<value> ...]\n", argv[0]);
    return 2;
  }
  kx4800::simulators::PowerSupplySimulator simulator;
  for (int i = 2; i < argc; ++i) {
    const std::string_view setting(argv[i]);
    const auto equals = setting.find('=');
    unsigned long address = 0;
    unsigned long value = 0;
    if (equals == std::string_view::npos || !parse_word(setting.substr(0, equals), address) ||
        !parse_word(setting.substr(equals + 1), value)) {
      std::fprintf(stderr, "not a <register>=<value> setting: %s\n", argv[i]);
      return 2;
    }
    simulator.set_register(static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(value));
  }
  simulator.link_as(argv[1]);
  std::printf("READY %s\n", argv[1]);
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
