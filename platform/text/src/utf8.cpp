/*
 * Decodes UTF-8 one step at a time. decode_utf8 reads either a character or the longest
 * well-formed prefix of one. Every other function walks the text with it, advancing by the step's
 * length so that each invalid run counts once. Trimming at the back uses last_character to find
 * where the character ending at `end` begins.
 */
#include "kx4800/platform/text/utf8.hpp"

namespace kx4800::platform::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The well-formed character that ends just before `end`, if there is one.
bool last_character(std::string_view text, std::size_t end, Utf8Step& out) {
  // Skips up to three continuation bytes back to a lead byte, whose decoded length must reach
  // exactly to `end`. For bytes E3 80 80 the lead lies three back and decodes to three bytes,
  // while a stray trailing continuation byte never matches.
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    const std::size_t start = end - length;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) continue;
    out = decode_utf8(text, start);
    return out.valid && out.length == length;
  }
  return false;
}

}  // namespace

Utf8Step decode_utf8(std::string_view bytes, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // pos must be below bytes.size(): the lead byte is read without a check.
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {1, true, lead};
  std::size_t needed = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    // Lead bytes 0x80–0xC1 and 0xF5–0xFF never start a character and are one invalid byte each.
    return {1, false, 0};
  }
  std::size_t length = 1;
  while (length < needed) {
    // A truncated or broken sequence returns the bytes consumed so far. E2 82 followed by a line
    // feed is therefore two invalid bytes, and the line feed is then decoded on its own.
    if (pos + length >= bytes.size()) return {length, false, 0};
    const unsigned char next = byte(pos + length);
    if (next < (length == 1 ? low : 0x80) || next > (length == 1 ? high : 0xBF)) return {length, false, 0};
    value = (value << 6) | (next & 0x3F);
    ++length;
  }
  return {length, true, value};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const auto step = decode_utf8(bytes, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const auto step = decode_utf8(bytes, pos);
    if (step.valid)
      out.append(bytes.substr(pos, step.length));
    else
      out.append(kReplacement);
    pos += step.length;
  }
  return out;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto step = decode_utf8(text, begin);
    if (!step.valid || !is_unicode_whitespace(step.code_point)) break;
    begin += step.length;
  }
  std::size_t end = text.size();
  Utf8Step last;
  while (end > begin && last_character(text, end, last) && is_unicode_whitespace(last.code_point))
    end -= last.length;
  return text.substr(begin, end - begin);
}

}  // namespace kx4800::platform::text
