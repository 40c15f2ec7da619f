#include "os/win32_path.h"

#include <windows.h>

namespace vq::os {
namespace {

// CreateDirectoryW refuses paths from MAX_PATH - 12 characters on, the room
// for an 8.3 name; every call is given the long form from there on.
constexpr size_t kClassicLimit = MAX_PATH - 12;

bool starts_with(const std::wstring& text, std::wstring_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::wstring full_path(const std::wstring& text) {
  std::wstring full(text.size() + MAX_PATH, L'\0');
  DWORD length =
      GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length + 1);
    length = GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return std::wstring();
  full.resize(length);
  return full;
}

std::wstring extended_if_long(const Path& path) {
  const std::wstring& text = path.native();
  if (text.empty() || starts_with(text, L"\\\\?\\") || starts_with(text, L"\\\\.\\")) return text;
  // A short absolute path cannot grow; a relative one grows by the current
  // folder, so only its full form tells.
  const bool absolute =
      text.size() >= 3 && text[1] == L':' && (text[2] == L'\\' || text[2] == L'/');
  if (absolute && text.size() < kClassicLimit) return text;
  const std::wstring full = full_path(text);
  if (full.size() < kClassicLimit) return text;
  if (starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\")) return full;
  if (starts_with(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return text;
}

}  // namespace

Win32PathText::~Win32PathText() {
  const DWORD error = GetLastError();
  text_ = std::wstring();
  SetLastError(error);
}

Win32PathText win32_path(const Path& path) { return Win32PathText(extended_if_long(path)); }

}  // namespace vq::os
