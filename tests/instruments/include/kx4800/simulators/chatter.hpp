#pragma once
// A line that never goes quiet: sends the same bytes to the driver again and
// again from a thread of its own, for as long as it lives (dropping what the
// driver's side has no room for, so a driver that stops reading blocks nothing).
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "kx4800/simulators/pty_simulator.hpp"

namespace kx4800::simulators {

class Chatter {
 public:
  Chatter(PtySimulator& simulator, std::string bytes, std::chrono::milliseconds period);
  ~Chatter();
  Chatter(const Chatter&) = delete;
  Chatter& operator=(const Chatter&) = delete;

 private:
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace kx4800::simulators
