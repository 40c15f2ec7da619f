/*
 * Checks the game lock against real folders in a scratch game root. One test holds the lock on its
 * own thread while a second thread uninstalls a mod, then releases it and reads the outcome from
 * disk. The other passes roots that are not folders.
 */
#include "core/install/game_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/install/mods_txt.h"
#include "core/install/package_install.h"
#include "core/install/testing_game_root.h"
#include "core/install/testing_mod_package.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::install_error_text;
using testing::ScratchRoot;
using testing::write_mod_folder;

// While one run installs or removes packages in a game, another such run
// waits for it; a change of the list alone does not.
TEST(GameChangeLockTest, PackageChangesWaitListChangesDoNot) {
  ScratchRoot game;
  write_mod_folder(game.mods() / "Gone", "example.gone");
  write_mod_folder(game.mods() / "Keep", "example.keep");
  ScratchRoot::write(game.mods_txt(), "Gone : 1\nKeep : 0\n");
  auto held = lock_game_for_change(game.root());
  ASSERT_TRUE(held.ok()) << install_error_text(held);

  std::atomic<bool> done{false};
  std::thread uninstall([&] {
    // Blocks in lock_game_for_change, before the manifest is looked for or the folder is moved.
    auto report = uninstall_mod(game.root(), "Gone");
    EXPECT_TRUE(report.ok()) << install_error_text(report);
    done = true;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(done);
  EXPECT_TRUE(fs::exists(game.mods() / "Gone" / "manifest.json"));
  // Locks only the Mods folder, so it can finish while this thread still holds the game root.
  Status enabled = set_installed_mod_enabled(game.root(), "Keep", true);
  // Not an ASSERT: returning early would destroy a joinable thread and terminate the process.
  EXPECT_TRUE(enabled.ok()) << install_error_text(enabled);

  { const GameChangeLock released = std::move(held).value(); }
  // Joining before the release above would wait forever.
  uninstall.join();
  EXPECT_TRUE(done);
  EXPECT_FALSE(fs::exists(game.mods() / "Gone"));
  EXPECT_EQ(ScratchRoot::read(game.mods_txt()), "Keep : 1\n");
}

TEST(GameChangeLockTest, ARootThatIsNoFolderIsLeftToTheCommand) {
  ScratchRoot game;
  EXPECT_TRUE(lock_game_for_change(game.root() / "absent").ok());
  ScratchRoot::write(game.root() / "file", "x");
  EXPECT_TRUE(lock_game_for_change(game.root() / "file").ok());
  EXPECT_FALSE(fs::exists(game.root() / "absent"));
}

}  // namespace
}  // namespace vq
