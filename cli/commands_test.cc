/*
 * Pins down the word lookup, the taking of arguments and the shape of the help text. No command is
 * run: the tests stop at take_command_args, which is why the rows built by hand can carry a null
 * function.
 */
#include "cli/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/help.h"

namespace vq::cli {
namespace {

TEST(CommandTableTest, LookupIsExact) {
  for (const char* word : {"-h", "help", "--help", "inspect", "inspect-runtime", "states", "enable",
                           "disable", "manifest", "runtime", "gui", "launcher-self-test"}) {
    const CommandRow* row = find_command(word);
    ASSERT_NE(row, nullptr) << word;
    EXPECT_EQ(row->word, word);
  }
  // Near misses in case, spacing, prefix and suffix. The empty word matches no row either; opening
  // the window for an empty command line is decided in dispatch_command, not in the lookup.
  for (const char* word : {"", "Help", "-H", "HELP", " inspect", "inspect ", "insp", "states2"}) {
    EXPECT_EQ(find_command(word), nullptr) << "[" << word << "]";
  }
}

TEST(CommandTableTest, TakersRunInRowOrderAndReportTheFirstMissing) {
  const CommandRow* enable = find_command("enable");
  ASSERT_NE(enable, nullptr);
  // The cursor starts at 1 and the list has size 1, so it is at its end before the first argument.
  std::vector<std::string> none = {"enable"};
  auto missing_root = take_command_args(*enable, ArgCursor{&none, 1});
  ASSERT_FALSE(missing_root.ok());
  EXPECT_EQ(format_manager_error(missing_root.error()), "missing game root argument");

  // The row has no trailing form, so the two words after "MyMod" are left alone and even
  // "--sha256" raises no error.
  std::vector<std::string> words = {"enable", "game", "MyMod", "ignored", "--sha256"};
  auto args = take_command_args(*enable, ArgCursor{&words, 1});
  ASSERT_TRUE(args.ok());
  ASSERT_EQ(args->positional.size(), 2u);
  EXPECT_EQ(args->path(0), std::filesystem::path("game"));
  EXPECT_EQ(args->text(1), "MyMod");
}

TEST(CommandTableTest, TrailingFormsOfARow) {
  CommandRow row{"x", {kGameRoot}, Trailing::PlatformId, nullptr};
  // "linux-x64" is taken as the platform id; the word after it is what makes the command fail.
  std::vector<std::string> words = {"x", "root", "linux-x64", "extra"};
  auto args = take_command_args(row, ArgCursor{&words, 1});
  ASSERT_FALSE(args.ok());
  EXPECT_EQ(format_manager_error(args.error()), "unexpected platform id argument: extra");

  // A missing positional is reported before the trailing form is looked at.
  CommandRow sha{"y", {kGameRoot, kPackagePath}, Trailing::Sha256, nullptr};
  std::vector<std::string> short_words = {"y", "root"};
  auto missing = take_command_args(sha, ArgCursor{&short_words, 1});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(format_manager_error(missing.error()), "missing package path argument");

  // A text and a path in one row check that each declared kind ends up behind its own accessor.
  CommandRow ids{"z", {kCatalogUrl, kDownloadCache}, Trailing::ModIds, nullptr};
  std::vector<std::string> id_words = {"z", "url", "cache", "a", "b"};
  auto taken = take_command_args(ids, ArgCursor{&id_words, 1});
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(taken->text(0), "url");
  EXPECT_EQ(taken->path(1), std::filesystem::path("cache"));
  EXPECT_EQ(taken->mod_ids, (std::vector<std::string>{"a", "b"}));
}

TEST(HelpTextTest, IsTheFixedThirtySevenLines) {
  std::string_view text = help_text();
  // The size counts bytes, newlines included, so an edit to the help text usually means updating
  // this number, and the line count below if lines come or go.
  EXPECT_EQ(text.size(), 1873u);
  size_t lines = 0;
  // The comparison binds tighter than +=, so this adds 1 for a newline and 0 otherwise.
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 37u);
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.substr(0, 23), "vqmodmanager commands:\n");
}

}  // namespace
}  // namespace vq::cli
