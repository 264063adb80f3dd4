/*
 * The constructor starts a thread that keeps offering the same bytes to the simulator; the
 * destructor stops and joins it.
 */
#include "kx4800/simulators/chatter.hpp"

namespace kx4800::simulators {

Chatter::Chatter(PtySimulator& simulator, std::string bytes, std::chrono::milliseconds period)
    : thread_([this, &simulator, bytes = std::move(bytes), period] {
        while (!stopping_) {
          simulator.send_if_room(bytes);
          std::this_thread::sleep_for(period);
        }
      }) {}

Chatter::~Chatter() {
  stopping_ = true;
  thread_.join();
}

}  // namespace kx4800::simulators
