#pragma once
// A BK Precision 2831E on a pseudo-terminal: echoes every command line (in
// full, in lower case or not at all), answers *IDN?, :FUNC? and :FETC?, and
// obeys :FUNC and the other set-up commands.
#include <deque>
#include <string>
#include <vector>

#include "kx4800/simulators/line_simulator.hpp"

namespace kx4800::simulators {

class MultimeterSimulator : public LineSimulator {
 public:
  enum class Echo { Exact, LowerCase, None };
  struct Config {
    Echo echo = Echo::Exact;
    bool silent = false;
    std::string line_end = "\r\n";
    std::string identity = "BK Precision,2831E,12345678,V1.2";
    std::string function = "VOLT:DC";
    // When set, the literal answer to :FUNC? (quoted, lower case, padded ...).
    std::string function_answer;
    std::string reading = "+1.23450E+00";
    // Answers for the next :FETC? queries, before `reading` is used again.
    std::deque<std::string> fetch_answers;
    // For the next lines received: the exact bytes to send back instead of the
    // usual echo and answer (an empty list sends nothing).
    std::deque<std::vector<std::string>> scripted;
  };

  MultimeterSimulator();
  ~MultimeterSimulator() override;

  template <typename Change>
  void configure(Change&& change) {
    std::lock_guard lock(mutex_);
    change(config_);
  }
  std::string function();

 protected:
  void on_line(const std::string& line) override;

 private:
  Config config_;
};

}  // namespace kx4800::simulators
