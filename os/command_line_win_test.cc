#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/command_line.h"

namespace vq::os {
namespace {

std::vector<std::wstring> system_split(const std::wstring& line) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> out;
  if (words == nullptr) return out;
  for (int i = 0; i < count; ++i) out.emplace_back(words[i]);
  LocalFree(words);
  return out;
}

TEST(CommandLineWinTest, TheSystemReadsEveryArgumentBack) {
  const std::vector<std::wstring> arguments = {
      L"-NoProfile", L"",   L"a b",  L"tab\there", L"say \"hi\"", L"C:\\Dir With Space\\",
      L"\\\\",       L"\"", L"\\\"", L"a\\\\\"b",  L"C:\\Dir\\",  L"\xe9t\xe9 \x4e2d"};
  const std::wstring program = L"C:\\Program Files\\PowerShell\\7\\pwsh.exe";
  std::vector<std::wstring> expected = {program};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(system_split(windows_command_line(program, arguments)), expected);
}

}  // namespace
}  // namespace vq::os
