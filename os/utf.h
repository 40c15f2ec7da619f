// Conversions between UTF-8 (the text form used everywhere above the
// operating-system layer), UTF-16 (Windows) and the native wide string.
// The strict forms refuse malformed input (a lone surrogate, an overlong or
// truncated sequence) instead of replacing it; the lossy forms put U+FFFD in
// place of each malformed sequence.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vq::os {

// One character decoded from UTF-8.
struct Utf8Char {
  char32_t code_point = 0;  // U+FFFD when the bytes are not valid UTF-8
  size_t length = 0;        // bytes it takes; 0 only at the end of the text
  bool valid = false;
};

// How much of a malformed sequence one decoding step takes.
enum class Utf8Step {
  // Its maximal subpart (the longest start of a well-formed sequence): the
  // unit the lossy conversions replace with one U+FFFD.
  MaximalSubpart,
  // One byte, so that the next byte is looked at on its own.
  OneByte,
};

// Decodes the character that starts at byte `pos` of `text`. Overlong
// forms, surrogates and values above U+10FFFF are malformed.
Utf8Char decode_utf8(std::string_view text, size_t pos, Utf8Step step = Utf8Step::MaximalSubpart);
// Appends `code_point` as UTF-8 (a surrogate or a value above U+10FFFF as
// U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view text);
// `text` with every malformed sequence (its longest valid-looking prefix)
// replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

std::optional<std::u16string> utf8_to_utf16(std::string_view text);
std::optional<std::string> utf16_to_utf8(std::u16string_view text);
std::string utf16_to_utf8_lossy(std::u16string_view text);

// wchar_t is UTF-16 on Windows and UTF-32 elsewhere; both are handled.
std::optional<std::wstring> utf8_to_wide(std::string_view text);
std::optional<std::string> wide_to_utf8(std::wstring_view text);
std::string wide_to_utf8_lossy(std::wstring_view text);

// A path from UTF-8 text: on Windows malformed UTF-8 is replaced (no such
// name can exist there); elsewhere the bytes are kept as they are.
std::filesystem::path path_from_utf8(std::string_view text);
// The UTF-8 text of a path, malformed parts replaced by U+FFFD (for
// display and reports; never for reopening the file).
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace vq::os
