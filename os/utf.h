// Conversions between UTF-8 (the text form used everywhere above the
// operating-system layer), UTF-16 (Windows) and the native wide string.
// The strict forms refuse malformed input (a lone surrogate, an overlong or
// truncated sequence) instead of replacing it; the lossy forms put U+FFFD in
// place of each malformed sequence.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vq::os {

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
