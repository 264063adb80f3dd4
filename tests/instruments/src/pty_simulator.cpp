/*
 * Opens a raw pseudo-terminal pair and runs a reader thread that polls the master, passing each
 * chunk to the derived on_bytes with mutex_ held and held_lock_ pointing at that lock. Test
 * threads send, query and wait under the same mutex, and wait_until sleeps on a condition variable
 * notified after each chunk.
 */
#include "kx4800/simulators/pty_simulator.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "kx4800/platform/runtime/fatal_stop.hpp"

namespace kx4800::simulators {

PtySimulator::PtySimulator() {
  termios raw{};
  ::cfmakeraw(&raw);
  if (::openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0) {
    kx4800::platform::runtime::fatal_stop(std::string("openpty: ") + std::strerror(errno));
  }
  // Holding the slave open keeps the master readable while no driver has the port open.
  path_ = ::ttyname(slave_);
}

PtySimulator::~PtySimulator() {
  stop();
  if (master_ >= 0) ::close(master_);
  ::close(slave_);
}

void PtySimulator::link_as(const std::filesystem::path& link) const {
  // Any existing file at the link is removed first, since create_symlink fails when the name is
  // taken.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(path_, link);
}

void PtySimulator::start() {
  thread_ = std::thread([this] { run(); });
}

void PtySimulator::stop() {
  stopping_ = true;
  // The joinable check makes a second stop, such as from unplug and then the destructor, do
  // nothing.
  if (thread_.joinable()) thread_.join();
}

void PtySimulator::unplug() {
  stop();
  std::lock_guard lock(mutex_);
  // With master_ at -1, later sends do nothing.
  if (master_ >= 0) ::close(std::exchange(master_, -1));
}

void PtySimulator::hold_output(bool held) { ::tcflow(slave_, held ? TCOOFF : TCOON); }

void PtySimulator::send(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  write_master(bytes);
}

void PtySimulator::send_if_room(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (master_ < 0) return;
  // Only for this write: the simulator's own replies wait for room.
  const int flags = ::fcntl(master_, F_GETFL);
  ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  (void)::write(master_, bytes.data(), bytes.size());
  ::fcntl(master_, F_SETFL, flags);
}

void PtySimulator::write_master(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t written = ::write(master_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // Any other write error drops the rest of the bytes.
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool PtySimulator::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate is checked first, so a condition that already holds returns at once; false means
  // the limit passed.
  return changed_.wait_for(lock, limit, done);
}

bool PtySimulator::input_pending(std::chrono::milliseconds wait) const {
  pollfd poll_fd{master_, POLLIN, 0};
  return ::poll(&poll_fd, 1, static_cast<int>(wait.count())) > 0 && (poll_fd.revents & POLLIN) != 0;
}

void PtySimulator::pause_unlocked(std::chrono::milliseconds duration) {
  // Valid only within on_bytes, the one place where held_lock_ is set.
  held_lock_->unlock();
  std::this_thread::sleep_for(duration);
  held_lock_->lock();
}

void PtySimulator::run() {
  char buffer[4096];
  while (!stopping_) {
    pollfd poll_fd{master_, POLLIN, 0};
    // The 10 ms timeout bounds how long stop waits for the loop to see stopping_.
    const int ready = ::poll(&poll_fd, 1, 10);
    if (ready <= 0 || (poll_fd.revents & POLLIN) == 0) continue;
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count <= 0) continue;
    std::unique_lock lock(mutex_);
    held_lock_ = &lock;
    on_bytes(std::string_view(buffer, static_cast<std::size_t>(count)));
    held_lock_ = nullptr;
    lock.unlock();
    changed_.notify_all();
  }
}

}  // namespace kx4800::simulators
