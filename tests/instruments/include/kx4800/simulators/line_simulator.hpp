#pragma once
// A simulator that reacts to whole lines ended by a line feed.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "kx4800/simulators/pty_simulator.hpp"

namespace kx4800::simulators {

class LineSimulator : public PtySimulator {
 public:
  struct ReceivedLine {
    std::string text;
    std::chrono::steady_clock::time_point at;
  };

  // Every line received so far (without its line feed), in order.
  std::vector<ReceivedLine> received();
  std::vector<std::string> received_texts();
  // Waits (bounded) until `count` lines have been received in all.
  bool wait_for_lines(std::size_t count);
  // Waits (bounded) until `count` replies have been sent in all.
  bool wait_for_replies(std::size_t count);
  // When the last reply was sent.
  std::chrono::steady_clock::time_point last_reply_at();

 protected:
  void on_bytes(std::string_view bytes) final;
  virtual void on_line(const std::string& line) = 0;
  void reply_now(std::string_view bytes);

  std::vector<ReceivedLine> lines_;
  std::chrono::steady_clock::time_point last_reply_at_{};
  std::size_t replies_ = 0;

 private:
  std::string pending_;
};

}  // namespace kx4800::simulators
