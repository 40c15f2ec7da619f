/*
 * Pins how the argument takers move a cursor over a word list and which text they report for a
 * missing or unwanted word. The tests keep the words in a vector and give the cursor a pointer to
 * it, so that vector has to outlive the cursor. Table-driven cases use one expected string for
 * either the taken value or the formatted error.
 */
#include "cli/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq::cli {
namespace {

std::string message(const ManagerError& error) { return format_manager_error(error); }

TEST(ArgTakersTest, MissingArgumentNamesTheLabel) {
  std::vector<std::string> words = {"only"};
  ArgCursor cursor{&words, 0};
  auto first = take_string_argument(cursor, "game root");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "only");
  auto second = take_path_argument(cursor, "mod folder");
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.error().is<err::InvalidArgument>());
  EXPECT_EQ(message(second.error()), "missing mod folder argument");
}

// The bytes c3 a9 are the UTF-8 form of U+00E9, so the match shows that the word is read as UTF-8.
// The closing slash must survive too, which rules out normalizing the path.
TEST(ArgTakersTest, PathArgumentKeepsTheTextAsGiven) {
  std::vector<std::string> words = {"caf\xc3\xa9/dir/"};
  ArgCursor cursor{&words, 0};
  auto path = take_path_argument(cursor, "game root");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path->u8string(), std::u8string(u8"caf\u00e9/dir/"));
}

TEST(ArgTakersTest, Sha256Option) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    std::string expected;  // the hash ("" for none) or the error message
  };
  const Case cases[] = {
      {{}, true, ""},
      {{"--sha256", "abc"}, true, "abc"},
      {{"--sha256", "abc", "more", "words"}, true, "abc"},
      {{"--sha256"}, false, "missing sha256 argument"},
      {{"--SHA256", "abc"}, false, "unexpected argument: --SHA256"},
      {{"--sha"}, false, "unexpected argument: --sha"},
      {{"abc"}, false, "unexpected argument: abc"},
  };
  for (const Case& c : cases) {
    ArgCursor cursor{&c.words, 0};
    auto hash = take_sha256_option(cursor);
    ASSERT_EQ(hash.ok(), c.ok) << ::testing::PrintToString(c.words);
    if (c.ok) {
      EXPECT_EQ(hash->value_or(""), c.expected);
      // An absent option succeeds with an empty optional, which value_or("") alone can't tell from
      // an empty hash.
      EXPECT_EQ(hash->has_value(), !c.words.empty());
    } else {
      EXPECT_EQ(message(hash.error()), c.expected);
    }
  }
}

TEST(ArgTakersTest, PlatformId) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    std::string expected;
  };
  // An empty word still counts as given, so it yields "" and not the default. With several words
  // left over, the first one is named.
  const Case cases[] = {
      {{}, true, "windows-x64"},
      {{"linux-arm64"}, true, "linux-arm64"},
      {{""}, true, ""},
      {{"a", "b"}, false, "unexpected platform id argument: b"},
      {{"a", "b", "c"}, false, "unexpected platform id argument: b"},
  };
  for (const Case& c : cases) {
    ArgCursor cursor{&c.words, 0};
    auto platform = take_platform_id(cursor);
    ASSERT_EQ(platform.ok(), c.ok) << ::testing::PrintToString(c.words);
    EXPECT_EQ(platform.ok() ? *platform : message(platform.error()), c.expected);
  }
}

// The cursor starts at 1 and so passes over "root". Taking again at the end gives an empty list,
// not an error.
TEST(ArgTakersTest, ModIdsTakeEverythingLeft) {
  std::vector<std::string> words = {"root", "a", "b"};
  ArgCursor cursor{&words, 1};
  EXPECT_EQ(take_mod_ids(cursor), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(cursor.at_end());
  EXPECT_TRUE(take_mod_ids(cursor).empty());
}

}  // namespace
}  // namespace vq::cli
