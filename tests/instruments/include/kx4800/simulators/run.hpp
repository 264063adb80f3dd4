/*
 * Drives one awaitable on a caller-supplied io_context and hands back its value, or rethrows its
 * exception, in the calling thread.
 */
#pragma once
// Runs one coroutine to completion on a test's own io_context.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <optional>
#include <stdexcept>

namespace kx4800::simulators {

template <typename T>
T run(asio::io_context& io, asio::awaitable<T> awaitable) {
  std::optional<T> result;
  std::exception_ptr failure;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        try {
          result.emplace(co_await std::move(awaitable));
        } catch (...) {
          failure = std::current_exception();
        }
      },
      asio::detached);
  // restart clears the stopped state left by an earlier run, without which run would return at
  // once.
  io.restart();
  io.run();
  if (failure) std::rethrow_exception(failure);
  if (!result) throw std::logic_error("coroutine did not finish");
  return std::move(*result);
}

}  // namespace kx4800::simulators
