#pragma once
// The arguments of one call after they were read against the command's table
// row: every value has the row's type, so a handler's accessor cannot fail
// unless the handler asks for a key or type its row does not declare, which
// is a programming fault and ends the process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/host.hpp"
#include "kx4800/platform/runtime/fatal_stop.hpp"

namespace kx4800::core {

enum class ArgType { uint8, uint16, uint64, float64, boolean, string, channel };

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

class CommandArgs {
 public:
  using Value = std::variant<std::uint64_t, double, bool, std::string, std::shared_ptr<ProgressChannel>>;

  void add(std::string_view key, Value value) { values_.emplace_back(std::string(key), std::move(value)); }

  [[nodiscard]] std::uint8_t uint8(std::string_view key) const {
    return static_cast<std::uint8_t>(get<std::uint64_t>(key));
  }
  [[nodiscard]] std::uint16_t uint16(std::string_view key) const {
    return static_cast<std::uint16_t>(get<std::uint64_t>(key));
  }
  [[nodiscard]] std::uint64_t uint64(std::string_view key) const { return get<std::uint64_t>(key); }
  [[nodiscard]] double float64(std::string_view key) const { return get<double>(key); }
  [[nodiscard]] bool boolean(std::string_view key) const { return get<bool>(key); }
  [[nodiscard]] const std::string& string(std::string_view key) const { return get<std::string>(key); }
  [[nodiscard]] std::shared_ptr<ProgressChannel> channel(std::string_view key) const {
    return get<std::shared_ptr<ProgressChannel>>(key);
  }

 private:
  template <typename T>
  const T& get(std::string_view key) const {
    for (const auto& [name, value] : values_)
      if (name == key)
        if (const T* typed = std::get_if<T>(&value)) return *typed;
    platform::runtime::fatal_stop("command handler asked for undeclared argument \"" + std::string(key) +
                                  "\"");
  }

  std::vector<std::pair<std::string, Value>> values_;
};

}  // namespace kx4800::core
