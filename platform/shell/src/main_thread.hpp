#pragma once
// Work handed to the GTK main thread from any thread, run in the order posted.
#include <deque>
#include <functional>
#include <mutex>

namespace kx4800::platform::shell {

class MainThreadQueue {
 public:
  void post(std::function<void()> task);

 private:
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
};

}  // namespace kx4800::platform::shell
