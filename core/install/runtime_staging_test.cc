#include "core/install/runtime_staging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/install/testing_game_root.h"
#include "core/install/testing_runtime_profile.h"
#include "core/model/documents/testing_errors.h"
#include "os/fs.h"
#include "tests/support/temp_dir.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using testing::error_text;
using testing::ScratchRoot;
using testing::TempDir;
using testing::test_runtime_profile;

constexpr const char* kModsGuard =
    "InvalidCatalog: runtime profiles must not install the UE4SS Mods directory";

std::string status_text(const Status& status) {
  return status.ok() ? "ok" : error_text(status.error());
}

TEST(RuntimeLayoutPath, RefusesOnlyAWholeModsFirstComponent) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dwmapi.dll", "ok"},
      {"ModsExtra/x", "ok"},
      {"ue4ss/Mods/x", "ok"},
      {"Mods", kModsGuard},
      {"mods/x.lua", kModsGuard},
      {"MODS\\y", kModsGuard},
      {"../x", "UnsafePackagePath: ../x"},
      {"a+b.dll", "UnsafePackagePath: a+b.dll"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(status_text(validate_runtime_layout_path(path)), expected) << path;
  }
}

TEST(RuntimeArchivePath, IsLooserThanTheModPackageRule) {
  const std::vector<std::string> refused = {
      "",   " ",   "../x", "/x", "\\x", "C:x", "a:b", "./x", "a/../b", "a\\..\\b",
      "a\tb", "a\x7f", "a\xc2\x85z",  // a tab, DEL and U+0085
  };
  for (const std::string& name : refused) {
    EXPECT_EQ(status_text(validate_runtime_archive_path(name)), "UnsafePackagePath: " + name)
        << name;
  }
  const std::vector<std::string> accepted = {
      "a/./b", "a//b", "ue4ss/Mods/x.lua", "readme (1).txt", "a+b/c&d.txt",
      "\xd0\xbc\xd0\xbe\xd0\xb4.lua",  // Cyrillic letters
      "dir/",  "a\xc2\xa0z",            // a no-break space is no control character
  };
  for (const std::string& name : accepted) {
    EXPECT_EQ(status_text(validate_runtime_archive_path(name)), "ok") << name;
  }
}

class RuntimeRootTest : public ::testing::Test {
 protected:
  void put(const std::string& relative, std::string_view bytes = "x") {
    ScratchRoot::write(dir_.path() / relative, bytes);
  }
  Result<fs::path> find() {
    return find_ue4ss_root(dir_.path(), {"dwmapi.dll", "ue4ss/UE4SS.dll"});
  }
  TempDir dir_;
};

TEST_F(RuntimeRootTest, BaseHoldingTheFilesIsItsOwnRootAndIsNotWalked) {
  put("dwmapi.dll");
  put("ue4ss/UE4SS.dll");
  put("copy/dwmapi.dll");
  put("copy/ue4ss/UE4SS.dll");
  auto root = find();
  ASSERT_TRUE(root.ok()) << format_manager_error(root.error());
  EXPECT_EQ(*root, dir_.path());
}

TEST_F(RuntimeRootTest, FindsTheOneRootBelowAndStopsAtIt) {
  put("X/dwmapi.dll");
  put("X/ue4ss/UE4SS.dll");
  put("X/inner/dwmapi.dll");
  put("X/inner/ue4ss/UE4SS.dll");
  put("other/readme.txt");
  auto root = find();
  ASSERT_TRUE(root.ok()) << format_manager_error(root.error());
  EXPECT_EQ(*root, dir_.path() / "X");
}

TEST_F(RuntimeRootTest, RefusesNoneOrSeveralRoots) {
  put("a/dwmapi.dll");
  EXPECT_EQ(error_text(find().error()),
            "other: runtime package does not contain the required UE4SS files");
  put("a/ue4ss/UE4SS.dll");
  put("b/dwmapi.dll");
  put("b/ue4ss/UE4SS.dll");
  EXPECT_EQ(error_text(find().error()),
            "other: runtime package contains multiple possible UE4SS roots");
}

TEST_F(RuntimeRootTest, RefusesALinkMetDuringTheWalk) {
  put("target/readme.txt");
  fs::create_directories(dir_.path() / "pkg");
  if (!os::create_symlink(dir_.path() / "target", dir_.path() / "pkg" / "link", true).ok()) {
    GTEST_SKIP() << "links cannot be made here";
  }
  auto root = find_ue4ss_root(dir_.path() / "pkg", {"dwmapi.dll"});
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(error_text(root.error()),
            "UnsafePackagePath: " + path_text(dir_.path() / "pkg" / "link"));
}

}  // namespace
}  // namespace vq
