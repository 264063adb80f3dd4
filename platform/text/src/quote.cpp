#include "kx4800/platform/text/quote.hpp"

#include <array>
#include <charconv>

#include "kx4800/platform/text/utf8.hpp"

namespace kx4800::platform::text {
namespace {

bool is_hidden(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x061C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

void append_code_point(std::string& out, char32_t c) {
  std::array<char, 8> digits{};
  const auto end =
      std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<std::uint32_t>(c), 16).ptr;
  out += "\\u{";
  out.append(digits.data(), end);
  out += '}';
}

void append_byte(std::string& out, unsigned char byte) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

void append_escaped(std::string& out, std::string_view text, bool in_quotes) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto step = decode_utf8(text, pos);
    if (!step.valid) {
      for (std::size_t i = 0; i < step.length; ++i)
        append_byte(out, static_cast<unsigned char>(text[pos + i]));
    } else if (step.code_point == '\\' || (in_quotes && step.code_point == '"')) {
      out += '\\';
      out += static_cast<char>(step.code_point);
    } else if (step.code_point == '\n') {
      out += "\\n";
    } else if (step.code_point == '\r') {
      out += "\\r";
    } else if (step.code_point == '\t') {
      out += "\\t";
    } else if (is_hidden(step.code_point)) {
      append_code_point(out, step.code_point);
    } else {
      out.append(text.substr(pos, step.length));
    }
    pos += step.length;
  }
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  append_escaped(out, text, true);
  out += '"';
  return out;
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, false);
  return out;
}

}  // namespace kx4800::platform::text
