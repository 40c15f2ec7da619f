#include "os/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq::os {
namespace {

// The documented reading of a Windows command line (the C runtime's and
// CommandLineToArgvW's rules): the first word runs to the next quote when it
// starts with one, else to white space; after it, white space outside quotes
// ends a word, 2n backslashes before a quote give n and toggle quoting, 2n+1
// give n and a literal quote, other backslashes are literal.
std::vector<std::string> parse_windows_command_line(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  std::string first;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') first.push_back(line[i++]);
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') first.push_back(line[i++]);
  }
  words.push_back(first);
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        word.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          word.push_back('"');
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        word.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
          word.push_back(line[i++]);
        }
      }
    }
    words.push_back(word);
  }
  return words;
}

TEST(CommandLineTest, QuotesOnlyWhereTheRuleNeedsIt) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const Case cases[] = {
      {"-NoProfile", "-NoProfile"},
      {"C:\\Users\\Ann\\x.ps1", "C:\\Users\\Ann\\x.ps1"},  // backslashes alone are literal
      {"C:\\Users\\Ann Lee\\x.ps1", "\"C:\\Users\\Ann Lee\\x.ps1\""},
      {"a\tb", "\"a\tb\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},  // a\"b: 1 backslash + quote -> 3 + quote
      {"C:\\Dir With Space\\", "\"C:\\Dir With Space\\\\\""},  // doubled before the closing quote
      {"C:\\Dir\\", "C:\\Dir\\"},                              // no quoting, so nothing to double
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
  }
}

TEST(CommandLineTest, EveryArgumentReadsBackUnchanged) {
  // Every word of up to four characters over the characters that matter.
  const std::string alphabet = std::string("a \t\\\"", 5);
  std::vector<std::string> arguments = {""};
  std::vector<std::string> level = {""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> next;
    for (const std::string& word : level) {
      for (char c : alphabet) next.push_back(word + c);
    }
    arguments.insert(arguments.end(), next.begin(), next.end());
    level = std::move(next);
  }
  for (const std::string& argument : arguments) {
    const std::string line = windows_command_line("prog", {"x", argument, "y"});
    const std::vector<std::string> expected = {"prog", "x", argument, "y"};
    EXPECT_EQ(parse_windows_command_line(line), expected) << "[" << line << "]";
  }
}

TEST(CommandLineTest, TheProgramIsAlwaysQuoted) {
  const std::string program = "C:\\Program Files\\PowerShell\\7\\pwsh.exe";
  const std::string line = windows_command_line(program, {"-File", "C:\\A B\\s.ps1", "-SelfTest"});
  EXPECT_EQ(line,
            "\"C:\\Program Files\\PowerShell\\7\\pwsh.exe\" -File \"C:\\A B\\s.ps1\" -SelfTest");
  EXPECT_EQ(windows_command_line("powershell", {}), "\"powershell\"");
  // A trailing backslash in the program needs no doubling: the first word
  // has no escapes.
  const std::vector<std::string> words =
      parse_windows_command_line(windows_command_line("C:\\odd dir\\", {"a b"}));
  EXPECT_EQ(words, (std::vector<std::string>{"C:\\odd dir\\", "a b"}));
}

}  // namespace
}  // namespace vq::os
