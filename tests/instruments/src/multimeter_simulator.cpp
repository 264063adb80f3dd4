/*
 * Treats each received line as a multimeter command and builds its whole reply, echo then any
 * answer, as one string sent by a single reply_now. All of it runs under the simulator's lock, the
 * same lock that configure and function take.
 */
#include "kx4800/simulators/multimeter_simulator.hpp"

#include <algorithm>
#include <cctype>

namespace kx4800::simulators {
namespace {

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

MultimeterSimulator::MultimeterSimulator() { start(); }
MultimeterSimulator::~MultimeterSimulator() { stop(); }

std::string MultimeterSimulator::function() {
  std::lock_guard lock(mutex_);
  return config_.function;
}

void MultimeterSimulator::on_line(const std::string& raw_line) {
  std::string line = raw_line;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A scripted entry is consumed by any line, even an empty one or while silent, and replaces echo
  // and answer entirely.
  if (!config_.scripted.empty()) {
    auto chunks = std::move(config_.scripted.front());
    config_.scripted.pop_front();
    for (const auto& chunk : chunks) reply_now(chunk);
    return;
  }
  if (config_.silent || line.empty()) return;

  std::string out;
  if (config_.echo == Echo::Exact) out += line + config_.line_end;
  if (config_.echo == Echo::LowerCase) out += lower(line) + config_.line_end;

  // Commands match in any case; the echo above keeps the original case.
  const std::string command = upper(line);
  if (command == "*IDN?") {
    out += config_.identity + config_.line_end;
  } else if (command == ":FUNC?") {
    out += (config_.function_answer.empty() ? config_.function : config_.function_answer) + config_.line_end;
  } else if (command == ":FETC?") {
    std::string answer = config_.reading;
    if (!config_.fetch_answers.empty()) {
      answer = config_.fetch_answers.front();
      config_.fetch_answers.pop_front();
    }
    out += answer + config_.line_end;
  } else if (command.starts_with(":FUNC ")) {
    // Stored upper-cased, so ":func volt:ac" makes :FUNC? answer "VOLT:AC".
    config_.function = command.substr(6);
  }
  // A set-up command without echo still acknowledges with a line of its own.
  if (config_.echo == Echo::None && !command.ends_with("?")) out += config_.line_end;
  // Sent and counted even when empty, for example for an unknown query with Echo::None, so
  // wait_for_replies still advances.
  reply_now(out);
}

}  // namespace kx4800::simulators
