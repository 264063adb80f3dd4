#pragma once
// The calibration jig's relay controller on a pseudo-terminal: echoes each
// line, answers "id" with its identity and relay commands "r<n> <0|1>" with
// "OK"; it can refuse relays, stay silent, or hold an answer back.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kx4800/simulators/line_simulator.hpp"

namespace kx4800::simulators {

class RelayBoardSimulator : public LineSimulator {
 public:
  struct Config {
    bool echo = true;
    bool silent = false;
    // Echo and answer in one write instead of two.
    bool one_chunk = false;
    std::string line_end = "\r\n";
    std::string identity = "KX4800-RELAY-CONTROLLER 1.0";
    // Relays whose commands are answered "ERR relay" instead of "OK".
    std::set<int> refused;
    // When set, replaces the answer to relay commands (the echo still comes first).
    std::optional<std::string> relay_answer;
    // Runs on the simulator thread, lock released, after the echo and before the answer.
    std::function<void(const std::string& line)> before_answer;
  };

  RelayBoardSimulator();
  ~RelayBoardSimulator() override;

  template <typename Change>
  void configure(Change&& change) {
    std::lock_guard lock(mutex_);
    change(config_);
  }
  // The state of the 50 relays as last commanded (true = closed).
  std::vector<bool> relays();

 protected:
  void on_line(const std::string& line) override;

 private:
  Config config_;
  std::vector<bool> relays_ = std::vector<bool>(50, false);
};

}  // namespace kx4800::simulators
