#include "core/install/mod_folder_name.h"

#include <gtest/gtest.h>

#include <string>

namespace vq {
namespace {

struct NameCase {
  std::string name;
  bool accepted;
};

class ModFolderNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ModFolderNameTest, FollowsTheFolderNameRule) {
  const NameCase& c = GetParam();
  Status status = validate_mod_folder_name(c.name);
  ASSERT_EQ(status.ok(), c.accepted) << "name: [" << c.name << "]";
  if (!c.accepted) {
    const auto* unsafe = status.error().as<err::UnsafePackagePath>();
    ASSERT_NE(unsafe, nullptr);
    EXPECT_EQ(unsafe->path, c.name);  // carried exactly as given
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ModFolderNameTest,
    ::testing::Values(
        // Plain single components pass, whatever their letters.
        NameCase{"MyMod", true}, NameCase{"My Mod!", true}, NameCase{"a#b", true},
        NameCase{"Caf\xc3\xa9", true}, NameCase{".hidden", true}, NameCase{"a.b", true},
        NameCase{"VelquarraFramework", true}, NameCase{"CONSOLE", true}, NameCase{"com10", true},
        NameCase{"*; note", true}, NameCase{"Mod\xc2\xa0X", true},
        // Names a mods.txt line cannot hold: read back trimmed, or as a comment.
        NameCase{"#Hash", false}, NameCase{"# x", false}, NameCase{" MyMod", false},
        NameCase{"\tMyMod", false}, NameCase{"MyMod\t", false}, NameCase{"\xc2\xa0MyMod", false},
        NameCase{"MyMod\xe3\x80\x80", false}, NameCase{"\xe2\x80\xa8MyMod", false},
        // Blank, dot names and separators.
        NameCase{"", false}, NameCase{"  ", false}, NameCase{"\t", false},
        NameCase{"\xc2\xa0", false}, NameCase{".", false}, NameCase{"..", false},
        NameCase{"a/b", false}, NameCase{"a\\b", false}, NameCase{"/abs", false},
        // A drive or stream prefix on Windows, and unreadable from mods.txt.
        NameCase{"C:", false}, NameCase{"a:b", false}, NameCase{":", false},
        // Control characters (C0, DEL, C1).
        NameCase{std::string("a\0b", 3), false}, NameCase{"a\nb", false}, NameCase{"a\x7f", false},
        NameCase{"a\xc2\x85z", false},
        // Names Windows would silently alter or turn into devices.
        NameCase{"mod.", false}, NameCase{"mod ", false}, NameCase{"CON", false},
        NameCase{"nul.txt", false}, NameCase{"Com1", false}, NameCase{"lpt9", false},
        NameCase{"CONOUT$", false}));

TEST(ModFolderPathTest, AppendsTheNameAsOneComponent) {
  std::filesystem::path mods = std::filesystem::path("game") / "Mods";
  auto joined = mod_folder_path(mods, "My Mod");
  ASSERT_TRUE(joined.ok());
  EXPECT_EQ(*joined, mods / "My Mod");
  EXPECT_EQ(joined->parent_path(), mods);

  auto refused = mod_folder_path(mods, "C:");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().is<err::UnsafePackagePath>());
}

}  // namespace
}  // namespace vq
