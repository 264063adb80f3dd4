/*
 * Splits incoming bytes into lines, records each with its arrival time, hands it to on_line and
 * wakes waiters; reply_now stamps, counts and sends replies, and the accessors copy state under
 * the same lock.
 */
#include "kx4800/simulators/line_simulator.hpp"

namespace kx4800::simulators {

std::vector<LineSimulator::ReceivedLine> LineSimulator::received() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> LineSimulator::received_texts() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (const auto& line : lines_) texts.push_back(line.text);
  return texts;
}

std::chrono::steady_clock::time_point LineSimulator::last_reply_at() {
  std::lock_guard lock(mutex_);
  return last_reply_at_;
}

bool LineSimulator::wait_for_lines(std::size_t count) {
  return wait_until([&] { return lines_.size() >= count; });
}

bool LineSimulator::wait_for_replies(std::size_t count) {
  return wait_until([&] { return replies_ >= count; });
}

void LineSimulator::reply_now(std::string_view bytes) {
  // Stamped before writing, so the driver cannot see the reply earlier than this.
  last_reply_at_ = std::chrono::steady_clock::now();
  reply(bytes);
  ++replies_;
  notify();
}

void LineSimulator::on_bytes(std::string_view bytes) {
  pending_.append(bytes);
  // A trailing piece without a line feed stays in pending_ until a later chunk completes it; a
  // carriage return stays in the recorded text.
  for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    lines_.push_back({line, std::chrono::steady_clock::now()});
    on_line(line);
    notify();
  }
}

}  // namespace kx4800::simulators
