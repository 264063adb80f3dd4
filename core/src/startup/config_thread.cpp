/*
 * Runs a function on a new pthread whose stack size is set through thread attributes, then joins
 * that thread, so the caller waits until the work has finished.
 */
#include "startup/config_thread.hpp"

#include <pthread.h>

#include <cstring>

namespace kx4800::core {

namespace {

void* run_work(void* work) {
  (*static_cast<std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_size,
                                                          std::function<void()> work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int result = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  // The thread is created only if the stack size was accepted, and passing &work is sound because
  // the join below keeps it alive until the thread ends.
  if (result == 0) result = pthread_create(&thread, &attributes, run_work, &work);
  pthread_attr_destroy(&attributes);
  if (result != 0) return std::unexpected(std::string(std::strerror(result)));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace kx4800::core
