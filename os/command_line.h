// The Windows command line of a child process: one text that the child's
// start-up code splits back into its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vq::os {

// One argument as the standard Windows rule (CommandLineToArgvW and the C
// runtime) reads it back unchanged: kept as it is when it is not empty and
// holds no space, tab, line feed, vertical tab or quote; otherwise quoted,
// with each quote escaped and every run of backslashes before a quote or
// before the closing quote doubled.
std::string quote_windows_argument(std::string_view argument);
std::wstring quote_windows_argument(std::wstring_view argument);

// The program in quotes (the first word is read up to the next quote, with
// no escapes, so a program path never holds one), then each argument quoted
// as above, separated by single spaces. Quoting the program always keeps a
// path with spaces from being tried word by word ("C:\Program.exe").
std::string windows_command_line(const std::string& program,
                                 const std::vector<std::string>& arguments);
std::wstring windows_command_line(const std::wstring& program,
                                  const std::vector<std::wstring>& arguments);

}  // namespace vq::os
