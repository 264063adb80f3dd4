#pragma once
// The meter's measured quantities (each behind a command prefix) and its front display.
#include <asio/awaitable.hpp>
#include <expected>
#include <string_view>

#include "bk2831e/error.hpp"
#include "bk2831e/transport.hpp"
#include "bk2831e/types.hpp"

namespace bk2831e {

class MeasurableSubsystem {
 public:
  MeasurableSubsystem(ScpiTransport transport, std::string_view prefix)
      : transport_(std::move(transport)), prefix_(prefix) {}

  asio::awaitable<std::expected<void, Error>> set_auto_range(bool on);
  // Passed on unchanged: the instrument judges the range.
  asio::awaitable<std::expected<void, Error>> set_range(double range);
  asio::awaitable<std::expected<void, Error>> set_nplc(NplcValue value);

  [[nodiscard]] std::string_view prefix() const { return prefix_; }

 private:
  ScpiTransport transport_;
  std::string_view prefix_;
};

class DisplaySubsystem {
 public:
  explicit DisplaySubsystem(ScpiTransport transport) : transport_(std::move(transport)) {}

  asio::awaitable<std::expected<void, Error>> set_enabled(bool on);

 private:
  ScpiTransport transport_;
};

}  // namespace bk2831e
