#pragma once
// A fake instrument on the master side of a pseudo-terminal. Drivers open the
// slave path like a real serial port; the simulator reacts to what they write
// on a thread of its own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kx4800::simulators {

class PtySimulator {
 public:
  PtySimulator();
  virtual ~PtySimulator();
  PtySimulator(const PtySimulator&) = delete;
  PtySimulator& operator=(const PtySimulator&) = delete;

  // The slave's device path (/dev/pts/N).
  [[nodiscard]] const std::string& path() const { return path_; }
  // Makes `link` a symbolic link to the slave, so the port appears under a chosen name.
  void link_as(const std::filesystem::path& link) const;

  // Sends bytes to the driver, outside any exchange.
  void send(std::string_view bytes);
  // Sends what of `bytes` the driver's side has room for, without waiting.
  void send_if_room(std::string_view bytes);
  // Closes the master side, as if the instrument were unplugged.
  void unplug();
  // Stops (or restarts) the port's output, as a line that hangs: the
  // driver's writes find no room until it is restarted.
  void hold_output(bool held);

  // Whether bytes from the driver arrive within `wait`; only for use on the
  // simulator thread (from a hook), where nothing else reads the master.
  bool input_pending(std::chrono::milliseconds wait) const;

  // Waits (bounded) until `done` holds; `done` runs under the simulator's lock.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(5));

 protected:
  // Starts the reader thread; derived constructors call it last.
  void start();
  // Stops the reader thread; derived destructors call it first.
  void stop();
  // Called on the simulator thread, with the lock held, for every chunk received.
  virtual void on_bytes(std::string_view bytes) = 0;
  // Wakes wait_until(); call after changing recorded state.
  void notify() { changed_.notify_all(); }
  // Sends bytes from inside on_bytes().
  void reply(std::string_view bytes) { write_master(bytes); }
  // Sleeps on the simulator thread with the lock released.
  void pause_unlocked(std::chrono::milliseconds duration);

  std::mutex mutex_;
  std::unique_lock<std::mutex>* held_lock_ = nullptr;

 private:
  void run();
  void write_master(std::string_view bytes);

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::atomic<bool> stopping_{false};
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace kx4800::simulators
