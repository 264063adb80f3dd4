/*
 * Simulates a relay board that answers one text line at a time. "id" returns the identity,
 * "r<relay> <0|1>" switches one of relays 0 to 49, and anything else is an error. The config
 * chooses silence, echo, single-chunk replies, refused relays and a hook that runs before the
 * answer.
 */
#include "kx4800/simulators/relay_board_simulator.hpp"

#include <cstdio>

namespace kx4800::simulators {

RelayBoardSimulator::RelayBoardSimulator() { start(); }
RelayBoardSimulator::~RelayBoardSimulator() { stop(); }

std::vector<bool> RelayBoardSimulator::relays() {
  std::lock_guard lock(mutex_);
  return relays_;
}

void RelayBoardSimulator::on_line(const std::string& line) {
  if (config_.silent) return;
  const std::string echo = config_.echo ? line + config_.line_end : "";
  std::string answer;
  int relay = -1;
  int state = -1;
  // With tail, "r3 1" scans exactly two fields and sets relay 3, but "r3 1x" scans three and gets
  // the unknown-command error.
  char tail = 0;
  if (line == "id") {
    answer = config_.identity;
  } else if (std::sscanf(line.c_str(), "r%d %d%c", &relay, &state, &tail) == 2 && relay >= 0 && relay < 50 &&
             (state == 0 || state == 1)) {
    if (config_.refused.contains(relay)) {
      answer = "ERR relay";
    } else {
      relays_[static_cast<std::size_t>(relay)] = state == 1;
      answer = config_.relay_answer.value_or("OK");
    }
  } else {
    answer = "ERR unknown command";
  }
  if (config_.one_chunk) {
    reply_now(echo + answer + config_.line_end);
    return;
  }
  if (!echo.empty()) reply_now(echo);
  if (config_.before_answer) {
    auto hook = config_.before_answer;
    // The held lock is released while the hook runs and taken again before the answer is sent.
    held_lock_->unlock();
    hook(line);
    held_lock_->lock();
  }
  reply_now(answer + config_.line_end);
}

}  // namespace kx4800::simulators
