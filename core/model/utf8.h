// Decoding UTF-8 one character at a time, for the rules that look at
// characters (white space) rather than bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vq {

struct Utf8Char {
  char32_t code_point = 0;  // U+FFFD when the bytes are not valid UTF-8
  size_t length = 0;        // bytes consumed, at least 1 unless at the end
  bool valid = false;
};

// Decodes the character that starts at byte `pos` of `text`. An invalid or
// truncated sequence consumes one byte and is reported as not valid; overlong
// forms, surrogates and values above U+10FFFF are invalid.
Utf8Char decode_utf8(std::string_view text, size_t pos);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace vq
