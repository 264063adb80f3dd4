/*
 * Checks MainThreadQueue with a real GLib main loop running on the test thread. Four threads each
 * post 2000 tasks, and every task must run on the loop thread.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "main_thread.hpp"

namespace kx4800::platform::shell {
namespace {

// Channel messages and answers reach the page in the order each thread sent them.
TEST(MainThreadQueue, RunsTasksOnTheLoopThreadInPostingOrderPerThread) {
  constexpr int kThreads = 4;
  constexpr int kTasks = 2000;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  MainThreadQueue queue;
  const auto loop_thread = std::this_thread::get_id();
  std::vector<std::vector<int>> seen(kThreads);
  int remaining = kThreads * kTasks;
  bool all_on_loop_thread = true;

  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        queue.post([&, t, i] {
          all_on_loop_thread = all_on_loop_thread && std::this_thread::get_id() == loop_thread;
          seen[t].push_back(i);
          // The last task stops the loop. All tasks run on the loop thread, so the plain counter
          // needs no lock.
          if (--remaining == 0) g_main_loop_quit(loop);
        });
      }
    });
  }
  // A 20-second timeout ends the loop if tasks are lost, so the checks below fail instead of
  // hanging.
  const guint guard = g_timeout_add_seconds(
      20, [](gpointer l) { return g_main_loop_quit(static_cast<GMainLoop*>(l)), G_SOURCE_REMOVE; }, loop);
  g_main_loop_run(loop);
  g_source_remove(guard);
  // The senders only post, so they can be joined after the loop has ended.
  for (auto& sender : senders) sender.join();
  g_main_loop_unref(loop);

  EXPECT_EQ(remaining, 0);
  EXPECT_TRUE(all_on_loop_thread);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

}  // namespace
}  // namespace kx4800::platform::shell
