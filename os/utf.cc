/*
 * Converts text between UTF-8, UTF-16 and wchar_t by decoding one code point at a time and
 * encoding it again. decode_utf8 and append_utf8 are the shared core, and the loops advance by the
 * length that each decoding step reports. Strict forms return nullopt at the first malformed unit,
 * while lossy forms substitute U+FFFD and go on. The path functions sit on top and differ by
 * platform.
 */
#include "os/utf.h"

#include <cstdint>

namespace vq::os {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Lies above U+10FFFF, so no decoded character can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

template <class Char>
void append_utf16(std::basic_string<Char>& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<Char>(cp));
  } else {
    // U+1F600 leaves 0xF600: the upper bits 0x3D give 0xD83D and the low ten bits 0x200 give
    // 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<Char>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<Char>(0xDC00 + (cp & 0x3FF)));
  }
}

// Decodes UTF-16 code units; kInvalid for a lone surrogate.
template <class Char>
char32_t decode_utf16(std::basic_string_view<Char> text, size_t pos, size_t& length) {
  const char32_t u = static_cast<char16_t>(text[pos]);
  length = 1;
  if (u < 0xD800 || u > 0xDFFF) return u;
  // A low surrogate cannot come first, and a high one needs a unit after it. `length` stays 1 on
  // failure, so the unit after a lone high surrogate is decoded on its own.
  if (u >= 0xDC00 || pos + 1 >= text.size()) return kInvalid;
  const char32_t v = static_cast<char16_t>(text[pos + 1]);
  if (v < 0xDC00 || v > 0xDFFF) return kInvalid;
  length = 2;
  return 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
}

template <class Char>
std::optional<std::string> utf16_to_utf8_impl(std::basic_string_view<Char> text, bool lossy) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    size_t length;
    char32_t cp = decode_utf16(text, pos, length);
    if (cp == kInvalid) {
      if (!lossy) return std::nullopt;
      cp = kReplacement;
    }
    append_utf8(out, cp);
    pos += length;
  }
  return out;
}

template <class Char>
std::optional<std::basic_string<Char>> utf8_to_utf16_impl(std::string_view text) {
  std::basic_string<Char> out;
  // Enough for the whole result, since no character takes more UTF-16 units than UTF-8 bytes.
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decode_utf8(text, pos);
    if (!c.valid) return std::nullopt;
    append_utf16(out, c.code_point);
    pos += c.length;
  }
  return out;
}

bool valid_scalar(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

}  // namespace

// The lead byte fixes the number of continuation bytes and the range of the first of them; each
// one then adds six bits. At or past the end the length is 0, so a loop that advances by it must
// test `pos` itself.
Utf8Char decode_utf8(std::string_view text, size_t pos, Utf8Step step) {
  if (pos >= text.size()) return Utf8Char{0, 0, false};
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const auto malformed = [&](size_t length) {
    return Utf8Char{kReplacement, step == Utf8Step::OneByte ? 1 : length, false};
  };
  const uint8_t b0 = byte(pos);
  if (b0 < 0x80) return Utf8Char{b0, 1, true};
  size_t need;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they are malformed, as are stray
  // continuation bytes and 0xF5 and above.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return malformed(1);
  }
  for (size_t k = 1; k <= need; ++k) {
    // `k` counts the bytes accepted so far, the lead included. The offending byte is not consumed:
    // E2 82 7A gives length 2, and the next step decodes "z".
    if (pos + k >= text.size()) return malformed(k);
    const uint8_t b = byte(pos + k);
    const uint8_t min = k == 1 ? lo : 0x80;
    const uint8_t max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return malformed(k);
    // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return Utf8Char{cp, need + 1, true};
}

void append_utf8(std::string& out, char32_t cp) {
  if (!valid_scalar(cp)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decode_utf8(text, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decode_utf8(text, pos);
    if (c.valid) {
      out.append(text.substr(pos, c.length));
    } else {
      append_utf8(out, kReplacement);
    }
    // At least 1 here, because `pos` is inside the text, so the loop makes progress on malformed
    // input too.
    pos += c.length;
  }
  return out;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  return utf8_to_utf16_impl<char16_t>(text);
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
  return utf16_to_utf8_impl(text, false);
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
  // The lossy mode has no nullopt path, so the dereference holds.
  return *utf16_to_utf8_impl(text, true);
}

std::optional<std::wstring> utf8_to_wide(std::string_view text) {
  if constexpr (sizeof(wchar_t) == 2) {
    return utf8_to_utf16_impl<wchar_t>(text);
  } else {
    // One wchar_t holds a whole code point here, so no surrogate pairs are formed.
    std::wstring out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
      const Utf8Char c = decode_utf8(text, pos);
      if (!c.valid) return std::nullopt;
      out.push_back(static_cast<wchar_t>(c.code_point));
      pos += c.length;
    }
    return out;
  }
}

namespace {
std::optional<std::string> wide_to_utf8_impl(std::wstring_view text, bool lossy) {
  if constexpr (sizeof(wchar_t) == 2) {
    return utf16_to_utf8_impl(text, lossy);
  } else {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
      // A negative wchar_t turns into a value far above U+10FFFF and is refused below. Surrogates
      // are refused too, even when two would form a pair.
      char32_t cp = static_cast<char32_t>(c);
      if (!valid_scalar(cp)) {
        if (!lossy) return std::nullopt;
        cp = kReplacement;
      }
      append_utf8(out, cp);
    }
    return out;
  }
}
}  // namespace

std::optional<std::string> wide_to_utf8(std::wstring_view text) {
  return wide_to_utf8_impl(text, false);
}

std::string wide_to_utf8_lossy(std::wstring_view text) { return *wide_to_utf8_impl(text, true); }

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  auto wide = utf8_to_wide(text);
  // The second attempt succeeds because utf8_lossy returns valid UTF-8, so `wide` holds a value
  // when it is dereferenced.
  if (!wide) wide = utf8_to_wide(utf8_lossy(text));
  return std::filesystem::path(*wide);
#else
  return std::filesystem::path(std::string(text));
#endif
}

std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  return wide_to_utf8_lossy(path.native());
#else
  // Native names may be arbitrary bytes here, so two different paths can give the same text.
  return utf8_lossy(path.native());
#endif
}

}  // namespace vq::os
