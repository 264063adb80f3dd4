/*
 * Workers run io_ until it stops, and the work guard keeps run() from returning while idle.
 * shutdown() drops the guard, stops io_, joins the workers, then stops and joins the blocking
 * pool.
 */
#include "kx4800/platform/runtime/runtime.hpp"

namespace kx4800::platform::runtime {

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : work_(asio::make_work_guard(io_)), blocking_(blocking_threads) {
  for (unsigned i = 0; i < worker_threads; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  work_.reset();
  io_.stop();
  for (auto& worker : workers_)
    if (worker.joinable()) worker.join();
  // Emptied so that a second shutdown, such as the destructor's, joins nothing.
  workers_.clear();
  blocking_.stop();
  blocking_.join();
}

}  // namespace kx4800::platform::runtime
