/*
 * Checks a call's JSON arguments against a command's ArgSpec list and turns them into a
 * CommandArgs. read_arguments walks the specs in order and stops at the first missing or ill-typed
 * key. Its error names the command, the key, the expected type and a shortened copy of the value.
 * Integers are range-checked by as_unsigned. Channel arguments are parsed by channel_id and then
 * looked up among the application's open progress channels.
 */
#include "commands/argument_reader.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

namespace kx4800::core {
namespace {

// A channel argument is this prefix followed by decimal digits; "__CHANNEL__:7" gives id 7.
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
constexpr std::size_t kShownValueLimit = 64;

std::string_view type_name(ArgType type) {
  switch (type) {
    case ArgType::uint8:
      return "an unsigned 8-bit integer";
    case ArgType::uint16:
      return "an unsigned 16-bit integer";
    case ArgType::uint64:
      return "an unsigned 64-bit integer";
    case ArgType::float64:
      return "a number";
    case ArgType::boolean:
      return "a boolean";
    case ArgType::string:
      return "a string";
    case ArgType::channel:
      return "a progress channel";
  }
  // Reached only when type holds a value outside the listed enumerators.
  return "a value";
}

// The offending value as the page sent it, cut short so a huge value cannot
// flood the message.
std::string shown(const Json& value) {
  // Dumps compactly with the replace handler, so invalid UTF-8 is substituted instead of throwing.
  // A 100-character dump keeps its first 64 characters and gets "..." appended.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > kShownValueLimit) text = text.substr(0, kShownValueLimit) + "...";
  return text;
}

// nlohmann keeps integers that fit int64 as signed and larger ones as
// unsigned; floats, booleans and strings never count as integers.
std::optional<std::uint64_t> as_unsigned(const Json& value, std::uint64_t max) {
  std::uint64_t number = 0;
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    auto signed_number = value.get<std::int64_t>();
    // A negative integer is rejected outright rather than converted, so -1 never turns into a huge
    // unsigned value.
    if (signed_number < 0) return std::nullopt;
    number = static_cast<std::uint64_t>(signed_number);
  } else {
    return std::nullopt;
  }
  // max is supplied by the caller as 255, 65535 or the uint64 maximum; 70000 checked against 65535
  // fails here.
  if (number > max) return std::nullopt;
  return number;
}

std::optional<std::uint32_t> channel_id(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!text.starts_with(kChannelPrefix)) return std::nullopt;
  std::string_view digits = std::string_view(text).substr(kChannelPrefix.size());
  // At least one digit must follow the prefix directly, so "__CHANNEL__:" alone or a sign after it
  // is rejected.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint32_t id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The whole tail must parse and fit in 32 bits, so "__CHANNEL__:7x" and ids above 4294967295 are
  // both rejected.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

}  // namespace

std::expected<CommandArgs, std::string> read_arguments(std::string_view command,
                                                       std::span<const ArgSpec> specs, const Json& args,
                                                       AppHandle& app) {
  // The static empty object lets null arguments be read as {} without building a new object each
  // call; any required key then fails as missing.
  static const Json kNoArguments = Json::object();
  const Json& object = args.is_null() ? kNoArguments : args;
  if (!object.is_object())
    return std::unexpected(
        fmt::format("command {}: arguments must be a JSON object, got {}", command, shown(args)));

  CommandArgs result;
  // Keys are checked in table order, so the first failing key is the one reported. Keys that are
  // not in specs are never looked at.
  for (const ArgSpec& spec : specs) {
    auto found = object.find(spec.key);
    if (found == object.end())
      return std::unexpected(fmt::format("command {}: missing required argument \"{}\"", command, spec.key));
    const Json& value = *found;
    auto ill_typed = [&] {
      return std::unexpected(fmt::format("command {}: argument \"{}\" must be {}, got {}", command, spec.key,
                                         type_name(spec.type), shown(value)));
    };
    switch (spec.type) {
      case ArgType::uint8:
      case ArgType::uint16:
      case ArgType::uint64: {
        // Picks the ceiling from the declared width, so a uint8 argument of 256 fails while 255
        // passes.
        std::uint64_t max = spec.type == ArgType::uint8    ? std::numeric_limits<std::uint8_t>::max()
                            : spec.type == ArgType::uint16 ? std::numeric_limits<std::uint16_t>::max()
                                                           : std::numeric_limits<std::uint64_t>::max();
        auto number = as_unsigned(value, max);
        if (!number) return ill_typed();
        result.add(spec.key, *number);
        break;
      }
      case ArgType::float64:
        // Any JSON number is accepted here, integers included, and converted to double.
        if (!value.is_number()) return ill_typed();
        result.add(spec.key, value.get<double>());
        break;
      case ArgType::boolean:
        if (!value.is_boolean()) return ill_typed();
        result.add(spec.key, value.get<bool>());
        break;
      case ArgType::string:
        if (!value.is_string()) return ill_typed();
        result.add(spec.key, value.get<std::string>());
        break;
      case ArgType::channel: {
        auto id = channel_id(value);
        if (!id) return ill_typed();
        // The id must name a channel that is open at call time. A well-formed id with no open
        // channel gets its own message, separate from the type error.
        auto channel = app.progress_channel(*id);
        if (!channel)
          return std::unexpected(fmt::format(
              "command {}: argument \"{}\" names no open progress channel ({})", command, spec.key, *id));
        result.add(spec.key, std::move(channel));
        break;
      }
    }
  }
  return result;
}

}  // namespace kx4800::core
