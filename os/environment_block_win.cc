#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string_view>

#include "os/environment_block.h"
#include "os/utf.h"

namespace vq::os {

namespace {

// The name of a "name=value" entry. "=C:=C:\dir" and its kind are the
// system's own entries: their name starts with the "=".
std::wstring_view entry_name(const std::wstring& entry) {
  return std::wstring_view(entry).substr(0, entry.find(L'=', 1));
}

// Names compare as the system compares them: ordinal, ignoring case.
int compare_names(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE);
}

}  // namespace

IoResult<std::wstring> environment_block_with(
    const wchar_t* current, const std::vector<std::pair<std::string, Path>>& variables) {
  std::vector<std::wstring> entries;
  for (const wchar_t* p = current; *p != L'\0'; p += std::wcslen(p) + 1) entries.emplace_back(p);
  for (const auto& [name, value] : variables) {
    const std::optional<std::wstring> wide_name = utf8_to_wide(name);
    if (!wide_name) return make_io_error(IoKind::InvalidData, "variable name is not valid Unicode");
    std::erase_if(entries, [&](const std::wstring& entry) {
      return compare_names(entry_name(entry), *wide_name) == CSTR_EQUAL;
    });
    entries.push_back(*wide_name + L"=" + value.native());
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) {
                     return compare_names(entry_name(a), entry_name(b)) == CSTR_LESS_THAN;
                   });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  // An empty block is two nulls.
  if (entries.empty()) block.push_back(L'\0');
  return block;
}

}  // namespace vq::os
