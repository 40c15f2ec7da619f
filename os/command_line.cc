#include "os/command_line.h"

namespace vq::os {

namespace {

template <class Char>
std::basic_string<Char> quote(std::basic_string_view<Char> argument) {
  bool plain = !argument.empty();
  for (Char c : argument) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '"') plain = false;
  }
  if (plain) return std::basic_string<Char>(argument);

  std::basic_string<Char> out;
  out.push_back('"');
  size_t backslashes = 0;
  for (Char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // 2n+1 backslashes before a quote read back as n backslashes and the quote.
      out.append(backslashes * 2 + 1, static_cast<Char>('\\'));
    } else {
      out.append(backslashes, static_cast<Char>('\\'));
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Before the closing quote, 2n backslashes read back as n.
  out.append(backslashes * 2, static_cast<Char>('\\'));
  out.push_back('"');
  return out;
}

template <class Char>
std::basic_string<Char> command_line(const std::basic_string<Char>& program,
                                     const std::vector<std::basic_string<Char>>& arguments) {
  std::basic_string<Char> line;
  line.push_back('"');
  line += program;
  line.push_back('"');
  for (const std::basic_string<Char>& argument : arguments) {
    line.push_back(' ');
    line += quote(std::basic_string_view<Char>(argument));
  }
  return line;
}

}  // namespace

std::string quote_windows_argument(std::string_view argument) { return quote(argument); }

std::wstring quote_windows_argument(std::wstring_view argument) { return quote(argument); }

std::string windows_command_line(const std::string& program,
                                 const std::vector<std::string>& arguments) {
  return command_line(program, arguments);
}

std::wstring windows_command_line(const std::wstring& program,
                                  const std::vector<std::wstring>& arguments) {
  return command_line(program, arguments);
}

}  // namespace vq::os
