#pragma once
// UTF-8 decoding of texts that come from outside: files, the environment,
// serial ports and the network.
#include <cstddef>
#include <string>
#include <string_view>

namespace kx4800::platform::text {

struct Utf8Step {
  std::size_t length = 1;  // bytes taken, at least 1
  bool valid = false;      // a whole well-formed character
  char32_t code_point = 0;
};

// The character at `pos`, or, when the bytes there are not one, the maximal
// prefix of a well-formed sequence (at least one byte) with `valid` false.
Utf8Step decode_utf8(std::string_view bytes, std::size_t pos);

// Well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Bytes as UTF-8 text; every maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_unicode_whitespace(char32_t c);

// The text without Unicode white space at either end; trimming stops at bytes
// that are not UTF-8.
std::string_view trim_whitespace(std::string_view text);

}  // namespace kx4800::platform::text
