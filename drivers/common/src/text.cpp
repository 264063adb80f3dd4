#include "kx4800/drivers/text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

namespace kx4800::drivers {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void append_hex(std::string& out, std::uint32_t value) {
  std::array<char, 8> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16);
  (void)ec;
  out.append(digits.data(), end);
}

// Decodes one well-formed UTF-8 sequence at `pos`; nullopt when the bytes there are not one.
struct Decoded {
  std::uint32_t code_point;
  std::size_t length;
};

// Length of the longest prefix at `pos` that starts a valid sequence (at least 1),
// and whether that prefix is a complete character.
struct Scan {
  std::size_t length;
  bool complete;
  std::uint32_t code_point;
};

Scan scan_utf8(std::string_view bytes, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {1, true, lead};
  std::size_t needed = 0;
  unsigned char low = 0x80, high = 0xBF;
  std::uint32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false, 0};
  }
  std::size_t length = 1;
  while (length < needed) {
    if (pos + length >= bytes.size()) return {length, false, 0};
    const unsigned char next = byte(pos + length);
    const unsigned char min = length == 1 ? low : 0x80;
    const unsigned char max = length == 1 ? high : 0xBF;
    if (next < min || next > max) return {length, false, 0};
    value = (value << 6) | (next & 0x3F);
    ++length;
  }
  return {length, true, value};
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The start of the character that ends at `end` (exclusive), if it is well formed.
std::optional<Decoded> last_character(std::string_view text, std::size_t end) {
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    const std::size_t start = end - length;
    const auto lead = static_cast<unsigned char>(text[start]);
    if ((lead & 0xC0) == 0x80) continue;
    const Scan scan = scan_utf8(text, start);
    if (scan.complete && scan.length == length) return Decoded{scan.code_point, length};
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string quote_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Scan scan = scan_utf8(text, pos);
    const std::uint32_t c = scan.code_point;
    if (!scan.complete) {
      out.append(text.substr(pos, scan.length));
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      out.append("\\u{");
      append_hex(out, c);
      out.push_back('}');
    } else {
      out.append(text.substr(pos, scan.length));
    }
    pos += scan.length;
  }
  out.push_back('"');
  return out;
}

std::string format_duration(std::chrono::nanoseconds duration) {
  const std::uint64_t nanos = static_cast<std::uint64_t>(duration.count() < 0 ? 0 : duration.count());
  struct Unit {
    std::uint64_t size;
    unsigned digits;
    std::string_view name;
  };
  static constexpr std::array<Unit, 4> kUnits{{
      {1'000'000'000, 9, "s"},
      {1'000'000, 6, "ms"},
      {1'000, 3, "\u00b5s"},
      {1, 0, "ns"},
  }};
  const Unit* unit = &kUnits.back();
  for (const Unit& candidate : kUnits) {
    if (nanos >= candidate.size) {
      unit = &candidate;
      break;
    }
  }
  std::string out = std::to_string(nanos / unit->size);
  if (unit->digits > 0) {
    std::string fraction = std::to_string(nanos % unit->size);
    fraction.insert(0, unit->digits - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += "." + fraction;
  }
  out += unit->name;
  return out;
}

std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 64> buffer{};
  auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  (void)ec;
  std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  std::string out;
  if (scientific.front() == '-') {
    out.push_back('-');
    scientific.remove_prefix(1);
  }
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  std::string_view exponent_text = scientific.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // The point goes after `point` digits of the mantissa.
  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= count) {
    out += digits + std::string(static_cast<std::size_t>(point - count), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Scan scan = scan_utf8(bytes, pos);
    if (scan.complete)
      out.append(bytes.substr(pos, scan.length));
    else
      out.append(kReplacement);
    pos += scan.length;
  }
  return out;
}

std::string_view trim_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Scan scan = scan_utf8(text, begin);
    if (!scan.complete || !is_white_space(scan.code_point)) break;
    begin += scan.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const auto last = last_character(text, end);
    if (!last || !is_white_space(last->code_point)) break;
    end -= last->length;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace kx4800::drivers
