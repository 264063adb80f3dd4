/*
 * Runs tasks posted from any thread on the GLib main loop, in the order they were posted. post
 * adds at most one idle source per batch, and drain swaps the queue out under the lock and then
 * runs it unlocked.
 */
#include "main_thread.hpp"

#include <glib.h>

namespace kx4800::platform::shell {

void MainThreadQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::drain, this, nullptr);
  }
}

int MainThreadQueue::drain(void* self) {
  auto& queue = *static_cast<MainThreadQueue*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue.mutex_);
    batch.swap(queue.tasks_);
    queue.scheduled_ = false;
  }
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

}  // namespace kx4800::platform::shell
