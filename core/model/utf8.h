// Decoding UTF-8 one character at a time, for the rules that look at
// characters (white space, controls) rather than bytes. The decoder is the
// operating-system layer's; these rules step over a malformed sequence one
// byte at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "os/utf.h"

namespace vq {

using os::append_utf8;
using os::Utf8Char;

// Decodes the character that starts at byte `pos` of `text`. An invalid or
// truncated sequence consumes one byte and is reported as not valid; overlong
// forms, surrogates and values above U+10FFFF are invalid.
inline Utf8Char decode_utf8(std::string_view text, size_t pos) {
  return os::decode_utf8(text, pos, os::Utf8Step::OneByte);
}

}  // namespace vq
