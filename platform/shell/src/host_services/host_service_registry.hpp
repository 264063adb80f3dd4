/*
 * Keeps host-service handlers keyed by their full name. Adding a name again replaces its handler.
 * The transparent comparator lets find look up a string_view without building a string, and find
 * returns null for an unknown name.
 */
#pragma once
// Named host-service handlers, looked up by the bridge by exact name.
#include <map>
#include <string>
#include <string_view>

#include "common/desktop_shell.hpp"

namespace kx4800::platform::shell {

class HostServiceRegistry {
 public:
  static constexpr std::string_view kPrefix = "host:";

  void add(std::string name, core::HostServiceHandler handler) {
    handlers_[std::move(name)] = std::move(handler);
  }

  [[nodiscard]] const core::HostServiceHandler* find(std::string_view name) const {
    const auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, core::HostServiceHandler, std::less<>> handlers_;
};

}  // namespace kx4800::platform::shell
