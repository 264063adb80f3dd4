/*
 * Validates and trims UTF-8 text with hand-written decoding. is_valid_utf8 checks well-formedness
 * byte by byte. trim_unicode_whitespace assumes valid input and uses the unchecked decoder to
 * strip Unicode White_Space code points from both ends. From the end, it walks backwards over
 * continuation bytes to find each lead byte.
 */
#include "lib/utf8.hpp"

#include <cstdint>
#include <cstdlib>

namespace kx4800::core {
namespace {

// Decodes the code point at `text[pos]` of a valid UTF-8 text; returns its length.
std::size_t decode(std::string_view text, std::size_t pos, char32_t& code_point) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  // The lead byte alone sets the length, because the input is assumed valid. Example: bytes C3 A9
  // give length 2, lead bits 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = U+00E9.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (byte(i) & 0x3F);
  return length;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t min = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF fall through to the final else, as do stray
    // continuation bytes 0x80 to 0xBF.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, min = 0x10000;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end of the text before any continuation byte is read past
    // it.
    if (text.size() - i < length) return false;
    char32_t code_point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    // The per-length minimum catches overlong forms: E0 80 80 decodes to 0, below 0x800, and is
    // refused.
    if (code_point < min || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c = 0;
    std::size_t length = decode(text, begin, c);
    if (!is_unicode_whitespace(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  // Stepping back stops at begin, so the backward walk never re-enters the leading white space
  // already skipped.
  while (end > begin) {
    // Step back to the lead byte of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t c = 0;
    decode(text, start, c);
    if (!is_unicode_whitespace(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string> read_unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace kx4800::core
