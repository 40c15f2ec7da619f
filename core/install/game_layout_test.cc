/*
 * Checks path joining, the two presence flags, refusal of unsafe paths and the JSON form of a
 * layout. Tests that depend on files build them under a ScratchRoot and then resolve against its
 * root; the others use made-up roots, which works because resolving needs no existing folder.
 */
#include "core/install/game_layout.h"

#include <gtest/gtest.h>

#include "core/install/testing_game_root.h"
#include "core/model/json_writer.h"
#include "os/fs.h"
#include "os/utf.h"

namespace vq {
namespace {

using testing::ScratchRoot;

TEST(GameLayoutTest, DefaultLayoutJoinsOntoTheRootAsGiven) {
  std::filesystem::path root = std::filesystem::path("no-such-game") / "root";
  auto layout = resolve_default_game_layout(root);
  ASSERT_TRUE(layout.ok());
  // Comparing native() checks the exact spelling; path equality goes element by element and would
  // overlook a doubled separator.
  EXPECT_EQ(layout->root.native(), root.native());
  auto base = root / "Quendrix" / "Binaries" / "Win64";
  EXPECT_EQ(layout->win64_dir.native(), base.native());
  EXPECT_EQ(layout->mods_dir.native(), (base / "Mods").native());
  EXPECT_EQ(layout->mods_txt.native(), (base / "Mods" / "mods.txt").native());
  EXPECT_FALSE(layout->has_ue4ss);
  EXPECT_FALSE(layout->has_framework);
}

TEST(GameLayoutTest, RootEndingInASeparatorIsNotDoubled) {
  // Appending an empty path leaves a trailing separator, so the root is "game/" and the join has
  // to give "game/Quendrix", not "game//Quendrix".
  std::filesystem::path root = std::filesystem::path("game") / "";
  auto layout = resolve_default_game_layout(root);
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(layout->root.native(), root.native());
  EXPECT_EQ(layout->win64_dir.native(),
            (std::filesystem::path("game") / "Quendrix" / "Binaries" / "Win64").native());
}

// Both runtime files exist on disk, so the false result comes from the empty marker list alone.
TEST(GameLayoutTest, DefaultLayoutNeverReportsTheRuntime) {
  ScratchRoot game;
  ScratchRoot::write(game.win64() / "dwmapi.dll", "x");
  ScratchRoot::write(game.win64() / "ue4ss" / "UE4SS.dll", "x");
  auto layout = resolve_default_game_layout(game.root());
  ASSERT_TRUE(layout.ok());
  EXPECT_FALSE(layout->has_ue4ss);
}

TEST(GameLayoutTest, MarkersAreProbedUnderTheExecutableFolder) {
  ScratchRoot game;
  ScratchRoot::write(game.win64() / "dwmapi.dll", "x");
  std::filesystem::create_directories(game.win64() / "ue4ss");
  auto resolve = [&](std::vector<std::string> markers) {
    auto layout =
        resolve_game_layout(game.root(), "Quendrix/Binaries/Win64", "Quendrix/Binaries/Win64/Mods",
                            "Quendrix/Binaries/Win64/Mods/mods.txt", markers);
    EXPECT_TRUE(layout.ok());
    // EXPECT_TRUE does not stop the lambda, so ok() is tested again before the layout is read.
    return layout.ok() && layout->has_ue4ss;
  };
  EXPECT_TRUE(resolve({"dwmapi.dll", "ue4ss"}));  // a folder counts too
  // The first marker exists, but the ue4ss folder is empty, and one absent marker is enough for
  // false.
  EXPECT_FALSE(resolve({"dwmapi.dll", "ue4ss/UE4SS.dll"}));
  EXPECT_FALSE(resolve({}));
}

// The link itself exists but its target gone.dll is never made, so a probe that did not follow
// links would report the marker as present.
TEST(GameLayoutTest, DanglingLinkMarkerIsAbsent) {
  ScratchRoot game;
  std::filesystem::create_directories(game.win64());
  if (!os::create_symlink(game.win64() / "gone.dll", game.win64() / "dwmapi.dll", false).ok()) {
    GTEST_SKIP() << "links cannot be made here";
  }
  auto layout = resolve_game_layout(game.root(), "Quendrix/Binaries/Win64", "Quendrix/Mods",
                                    "Quendrix/mods.txt", {"dwmapi.dll"});
  ASSERT_TRUE(layout.ok());
  EXPECT_FALSE(layout->has_ue4ss);
}

TEST(GameLayoutTest, FrameworkNeedsARegularManifestFile) {
  ScratchRoot game;
  std::filesystem::create_directories(game.mods() / "VelquarraFramework" / "manifest.json");
  auto folder = resolve_default_game_layout(game.root());
  ASSERT_TRUE(folder.ok());
  EXPECT_FALSE(folder->has_framework);

  // The empty folder has to go first, because a file of the same name cannot be written while it
  // is there.
  std::filesystem::remove(game.mods() / "VelquarraFramework" / "manifest.json");
  ScratchRoot::write(game.mods() / "VelquarraFramework" / "manifest.json", "{}");
  auto file = resolve_default_game_layout(game.root());
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(file->has_framework);
}

TEST(GameLayoutTest, UnsafeRelativePathIsRefused) {
  // The executable folder is joined first, so its error is the one returned, carrying the text as
  // given.
  auto layout = resolve_game_layout("game", "../outside", "Mods", "Mods/mods.txt", {});
  ASSERT_FALSE(layout.ok());
  const auto* unsafe = layout.error().as<err::UnsafePackagePath>();
  ASSERT_NE(unsafe, nullptr);
  EXPECT_EQ(unsafe->path, "../outside");
}

TEST(GameLayoutTest, JsonHasTheSnakeCaseKeys) {
  GameLayout layout;
  layout.root = "r";
  layout.win64_dir = "w";
  layout.mods_dir = "m";
  layout.mods_txt = "t";
  layout.has_ue4ss = true;
  // The expected keys are in alphabetical order, although write_game_layout_json sets "root"
  // first.
  EXPECT_EQ(write_json_compact(write_game_layout_json(layout)),
            R"({"has_framework":false,"has_ue4ss":true,"mods_dir":"m","mods_txt":"t",)"
            R"("root":"r","win64_dir":"w"})");
}

}  // namespace
}  // namespace vq
