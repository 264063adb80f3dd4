#include "startup/log_level.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace kx4800::core {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Decodes one UTF-8 sequence at `i`; returns the code point and advances `i`,
// or nullopt on a malformed, overlong or surrogate sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (i + length > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += length;
  return cp;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!next_code_point(text, i)) return false;
  }
  return true;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const auto cp = next_code_point(text, i);
    if (!cp) {  // callers pass valid UTF-8; keep the byte visible anyway
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[start]));
      i = start + 1;
      continue;
    }
    switch (*cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (*cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*cp));
        } else {
          out.append(text.substr(start, i - start));
        }
    }
  }
  return out + "\"";
}

LogLevelChoice parse_log_level(const char* value) {
  constexpr auto kDefault = spdlog::level::debug;
  if (value == nullptr) return {kDefault, std::nullopt};
  const std::string_view text(value);
  if (text.empty() || !is_valid_utf8(text)) return {kDefault, std::nullopt};

  static constexpr std::array<std::pair<std::string_view, spdlog::level::level_enum>, 6> kNames{{
      {"off", spdlog::level::off},
      {"error", spdlog::level::err},
      {"warn", spdlog::level::warn},
      {"info", spdlog::level::info},
      {"debug", spdlog::level::debug},
      {"trace", spdlog::level::trace},
  }};
  for (const auto& [name, level] : kNames) {
    if (equals_ignoring_ascii_case(text, name)) return {level, std::nullopt};
  }
  return {kDefault, fmt::format("Invalid MORVANTA_KX4800_LOG_LEVEL value {}, falling back to \"debug\"\n",
                                quoted(text))};
}

}  // namespace kx4800::core
