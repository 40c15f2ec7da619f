#include "core/install/staging_recovery.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/install/package_install.h"
#include "core/install/staging.h"
#include "core/install/testing_game_root.h"
#include "core/install/testing_mod_package.h"
#include "core/model/paths.h"
#include "os/lock.h"
#include "tests/support/fault_hook.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using testing::install_error_text;
using testing::ScratchRoot;
using testing::snapshot;
using testing::write_mod_folder;

constexpr const char* kValues = "{\"mode\": \"b\"}";

// Holds the lock on a folder from another thread, as a live run holds its
// leaf (on Windows a thread would take its own lock again).
class HeldElsewhere {
 public:
  explicit HeldElsewhere(const fs::path& folder)
      : thread_([this, folder] {
          auto lock = os::FolderLock::acquire(folder);
          EXPECT_TRUE(lock.ok());
          std::unique_lock<std::mutex> guard(mutex_);
          held_ = true;
          changed_.notify_all();
          changed_.wait(guard, [this] { return release_; });
        }) {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [this] { return held_; });
  }
  ~HeldElsewhere() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      release_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool release_ = false;
  std::thread thread_;
};

class StagingRecoveryTest : public ::testing::Test {
 protected:
  fs::path mods() const { return game_.mods(); }
  fs::path staging() const { return mods() / ".vqmodmanager-staging"; }
  fs::path leaf() const { return staging() / "4242-1700000000000000000"; }

  // Lamp, a mod with the player's values, as it was before the killed run.
  static void write_lamp(const fs::path& dir, const char* version) {
    ScratchRoot::write(dir / "manifest.json", testing::manifest_with_config_text(
                                                  "example.lamp", version, "config/values.json"));
    ScratchRoot::write(dir / "Scripts" / "main.lua", std::string("print('") + version + "')");
    ScratchRoot::write(dir / "config" / "values.json", kValues);
  }
  void SetUp() override {
    write_mod_folder(mods() / "Keep", "example.keep");
    write_lamp(template_ / "old", "1.0.0");
    write_lamp(template_ / "new", "2.0.0");
    old_ = snapshot(template_ / "old");
    new_ = snapshot(template_ / "new");
  }
  void put(const char* which, const fs::path& where) const {
    fs::create_directories(where.parent_path());
    fs::copy(template_ / which, where, fs::copy_options::recursive);
  }
  // "old", "new", "absent" or "other" for what is at Mods/Lamp.
  std::string lamp() const {
    if (!fs::exists(mods() / "Lamp")) return "absent";
    const auto tree = snapshot(mods() / "Lamp");
    return tree == old_ ? "old" : tree == new_ ? "new" : "other";
  }

  ScratchRoot game_;
  testing::TempDir template_dir_;
  fs::path template_ = template_dir_.path();
  std::map<std::string, std::string> old_;
  std::map<std::string, std::string> new_;
};

// What a killed run leaves in its leaf, and what the recovery makes of it.
TEST_F(StagingRecoveryTest, ADeadLeafGivesBackWhatItsRunHadNotFinished) {
  struct Case {
    const char* name;
    std::function<void()> leave;  // the killed run's leftovers
    const char* list;             // mods.txt at the time
    const char* expected;         // Mods/Lamp afterwards
  };
  const Case cases[] = {
      {"replace stopped between the renames",
       [&] {
         put("old", leaf() / "backup" / "Lamp");
         put("new", leaf() / "package" / "Lamp");
       },
       "Keep : 1\nLamp : 1\n", "old"},
      {"replace stopped after the new folder went in",
       [&] {
         put("old", leaf() / "backup" / "Lamp");
         put("new", mods() / "Lamp");
       },
       "Keep : 1\nLamp : 1\n", "new"},
      {"replace stopped before the old folder was moved",
       [&] {
         fs::create_directories(leaf() / "backup");
         put("old", mods() / "Lamp");
       },
       "Keep : 1\nLamp : 1\n", "old"},
      {"install stopped while staging",
       [&] { ScratchRoot::write(leaf() / "package" / "half" / "file.bin", "x"); }, "Keep : 1\n",
       "absent"},
      {"uninstall stopped before the list was rewritten",
       [&] { put("old", leaf() / "removed" / "Lamp"); }, "Keep : 1\nLamp : 1\n", "old"},
      {"uninstall of a disabled mod named in another case",
       [&] { put("old", leaf() / "removed" / "Lamp"); }, "lamp : 0\n", "old"},
      {"uninstall stopped after the list was rewritten",
       [&] { put("old", leaf() / "removed" / "Lamp"); }, "Keep : 1\n", "absent"},
  };
  const auto keep = snapshot(mods() / "Keep");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(mods() / "Lamp");
    fs::remove_all(staging());
    ScratchRoot::write(game_.mods_txt(), c.list);
    c.leave();
    Status recovered = recover_interrupted_mod_changes(game_.root());
    ASSERT_TRUE(recovered.ok()) << install_error_text(recovered);
    EXPECT_EQ(lamp(), c.expected);
    EXPECT_FALSE(fs::exists(leaf()));
    EXPECT_TRUE(fs::exists(staging()));
    // The recovery never writes the list, and leaves other mods alone.
    EXPECT_EQ(ScratchRoot::read(game_.mods_txt()), c.list);
    EXPECT_EQ(snapshot(mods() / "Keep"), keep);
  }
}

// Answers every listing of one folder the way the system does while another
// run deletes it, after deleting `deleted` (the folder or the one it lies
// in) when that is set; with `once`, only the first listing.
class AnswersListing : public os::FaultHook {
 public:
  AnswersListing(fs::path listed, os::IoError answer, fs::path deleted, bool once)
      : listed_(std::move(listed)),
        answer_(std::move(answer)),
        deleted_(std::move(deleted)),
        once_(once) {
    previous_ = os::set_fault_hook(this);
  }
  ~AnswersListing() override { os::set_fault_hook(previous_); }

  std::optional<os::IoError> before(os::FsOp op, const os::Path& path,
                                    const os::Path& /*to*/) override {
    if (op != os::FsOp::ListDir || path != listed_ || (once_ && answered_)) return std::nullopt;
    answered_ = true;
    if (!deleted_.empty()) fs::remove_all(deleted_);
    return answer_;
  }

 private:
  fs::path listed_;
  os::IoError answer_;
  fs::path deleted_;
  bool once_;
  bool answered_ = false;
  os::FaultHook* previous_ = nullptr;
};

// A Windows error as the system reports it (on every build: what the
// listing makes of it is portable).
os::IoError windows_error(int code, os::IoKind kind, const char* text) {
  return os::IoError{kind, code, true, text};
}

// A command beside an uninstall lists the staging root, or a dead leaf,
// while the other run deletes it: whatever the system answers then, the
// folder counts as gone. The same answer from a folder that is still there
// is a real failure and says so.
TEST_F(StagingRecoveryTest, AStagingFolderDeletedWhileItIsListedCountsAsGone) {
  struct Answer {
    const char* name;
    os::IoError error;
  };
  const Answer vanishing[] = {
      {"not found", os::os_error_from_code(2)},
      {"path not found", windows_error(3, os::IoKind::NotFound, "The path was not found.")},
      {"access denied: its deletion is pending",
       windows_error(5, os::IoKind::PermissionDenied, "Access is denied.")},
      {"sharing violation: wine's deletion holds it",
       windows_error(32, os::IoKind::Other, "The file is in use.")},
      {"invalid name: wine, once the folder went",
       windows_error(123, os::IoKind::Other, "The name is incorrect.")},
  };
  struct Target {
    const char* name;
    std::function<fs::path()> listed;
    std::function<fs::path()> deleted;
  };
  const Target targets[] = {
      {"the staging root", [&] { return staging(); }, [&] { return staging(); }},
      {"a dead leaf", [&] { return leaf() / "backup"; }, [&] { return leaf(); }},
  };
  const auto keep = snapshot(mods() / "Keep");
  ScratchRoot::write(game_.mods_txt(), "Keep : 1\nLamp : 1\n");
  for (const Target& target : targets) {
    for (const Answer& answer : vanishing) {
      SCOPED_TRACE(std::string(target.name) + ", " + answer.name);
      fs::remove_all(staging());
      put("old", leaf() / "backup" / "Lamp");
      {
        AnswersListing deleting(target.listed(), answer.error, target.deleted(), false);
        Status recovered = recover_interrupted_mod_changes(game_.root());
        EXPECT_TRUE(recovered.ok()) << install_error_text(recovered);
      }
      EXPECT_FALSE(fs::exists(leaf()));
      EXPECT_EQ(lamp(), "absent");
      EXPECT_EQ(snapshot(mods() / "Keep"), keep);
    }
  }

  struct Kept {
    const char* name;
    os::IoError error;
    bool once;
    bool recovers;
  };
  const Kept kept[] = {
      {"access denied", windows_error(5, os::IoKind::PermissionDenied, "Access is denied."), false,
       false},
      {"invalid name", windows_error(123, os::IoKind::Other, "The name is incorrect."), false,
       false},
      {"a sharing violation that lasts", windows_error(32, os::IoKind::Other, "In use."), false,
       false},
      {"a sharing violation of a moment", windows_error(32, os::IoKind::Other, "In use."), true,
       true},
  };
  for (const Target& target : targets) {
    for (const Kept& answer : kept) {
      SCOPED_TRACE(std::string(target.name) + " still there, " + answer.name);
      fs::remove_all(staging());
      fs::remove_all(mods() / "Lamp");
      put("old", leaf() / "backup" / "Lamp");
      AnswersListing refusing(target.listed(), answer.error, fs::path(), answer.once);
      Status recovered = recover_interrupted_mod_changes(game_.root());
      if (answer.recovers) {
        EXPECT_TRUE(recovered.ok()) << install_error_text(recovered);
        EXPECT_EQ(lamp(), "old");
      } else {
        EXPECT_EQ(install_error_text(recovered), "Io: " + path_text(target.listed()));
        EXPECT_EQ(snapshot(leaf() / "backup" / "Lamp"), old_);
      }
    }
  }
  // Any other failure is never taken for a deletion.
  fs::remove_all(staging());
  put("old", leaf() / "backup" / "Lamp");
  AnswersListing failing(staging(), os::make_io_error(os::IoKind::Other, "injected failure"),
                         staging(), false);
  EXPECT_EQ(install_error_text(recover_interrupted_mod_changes(game_.root())),
            "Io: " + path_text(staging()));
}

TEST_F(StagingRecoveryTest, LiveLeavesAndWhatIsNotALeafStay) {
  put("old", leaf() / "backup" / "Lamp");
  ScratchRoot::write(staging() / "notes" / "backup" / "Lamp" / "manifest.json", "{}");
  ScratchRoot::write(staging() / "12-ab" / "backup" / "Lamp" / "manifest.json", "{}");
  ScratchRoot::write(staging() / "7-9", "a file, not a leaf");
  // A runtime leaf's backups may be the only copy of the runtime settings.
  const fs::path runtime_leaf = game_.win64() / ".vqmodmanager-runtime-staging" / "1-2";
  ScratchRoot::write(runtime_leaf / "backup" / "UE4SS-settings.ini", "player's");
  ScratchRoot::write(game_.mods_txt(), "Lamp : 1\n");
  const auto staged = snapshot(staging());
  const auto runtime = snapshot(runtime_leaf);
  {
    HeldElsewhere live(leaf());
    Status recovered = recover_interrupted_mod_changes(game_.root());
    ASSERT_TRUE(recovered.ok()) << install_error_text(recovered);
    EXPECT_EQ(lamp(), "absent");
    EXPECT_EQ(snapshot(staging()), staged);
  }
  // Once its run is gone, the leaf is recovered; the rest stays.
  ASSERT_TRUE(recover_interrupted_mod_changes(game_.root()).ok());
  EXPECT_EQ(lamp(), "old");
  EXPECT_FALSE(fs::exists(leaf()));
  EXPECT_TRUE(fs::exists(staging() / "notes" / "backup" / "Lamp" / "manifest.json"));
  EXPECT_TRUE(fs::exists(staging() / "12-ab"));
  EXPECT_TRUE(fs::exists(staging() / "7-9"));
  EXPECT_EQ(snapshot(runtime_leaf), runtime);
}

// Earlier versions moved the mod folder itself to "backup" (a replace, or an
// uninstall) and kept that leaf when the folder could not go back: its
// subfolders are no mods, and the leaf may hold the player's only copy.
TEST_F(StagingRecoveryTest, ALeafOfTheEarlierLayoutIsLeftWhole) {
  for (const char* moved : {"backup", "removed"}) {
    SCOPED_TRACE(moved);
    fs::remove_all(staging());
    put("old", leaf() / moved);
    ScratchRoot::write(game_.mods_txt(), "Keep : 1\nLamp : 1\n");
    Status recovered = recover_interrupted_mod_changes(game_.root());
    ASSERT_TRUE(recovered.ok()) << install_error_text(recovered);
    EXPECT_EQ(snapshot(leaf() / moved), old_);
    EXPECT_FALSE(fs::exists(mods() / "Scripts"));
    EXPECT_FALSE(fs::exists(mods() / "config"));
    EXPECT_EQ(lamp(), "absent");
  }
}

// The place of a moved folder taken by something that is no mod (made by
// hand, or by another program) says nothing of whether the run got
// through: the moved folder may be the only copy of the mod.
TEST_F(StagingRecoveryTest, AMovedFolderWhosePlaceHoldsNoModStays) {
  for (const char* moved : {"backup", "removed"}) {
    SCOPED_TRACE(moved);
    fs::remove_all(staging());
    fs::remove_all(mods() / "Lamp");
    put("old", leaf() / moved / "Lamp");
    ScratchRoot::write(mods() / "Lamp" / "notes.txt", "the player's");
    ScratchRoot::write(game_.mods_txt(), "Keep : 1\nLamp : 1\n");
    Status recovered = recover_interrupted_mod_changes(game_.root());
    ASSERT_TRUE(recovered.ok()) << install_error_text(recovered);
    EXPECT_EQ(snapshot(leaf() / moved / "Lamp"), old_);
    EXPECT_EQ(ScratchRoot::read(mods() / "Lamp" / "notes.txt"), "the player's");
  }
}

TEST_F(StagingRecoveryTest, ALeafOfThisRunIsNotTakenForADeadOne) {
  auto held = create_mod_staging_dir(mods());
  ASSERT_TRUE(held.ok()) << install_error_text(held);
  put("old", held->path / "backup" / "Lamp");
  // Asked from another thread, as another run would.
  std::thread other([&] { EXPECT_TRUE(recover_interrupted_mod_changes(game_.root()).ok()); });
  other.join();
  EXPECT_EQ(lamp(), "absent");
  EXPECT_TRUE(fs::exists(held->path / "backup" / "Lamp" / "manifest.json"));
}

TEST_F(StagingRecoveryTest, AFolderThatCannotGoBackFailsAndKeepsItsLeaf) {
  put("old", leaf() / "backup" / "Lamp");
  ScratchRoot::write(game_.mods_txt(), "Lamp : 1\n");
  {
    testing::FailNth fail(os::FsOp::Rename, 1);
    EXPECT_EQ(install_error_text(recover_interrupted_mod_changes(game_.root())),
              "Io: " + path_text(leaf() / "backup" / "Lamp"));
  }
  EXPECT_EQ(snapshot(leaf() / "backup" / "Lamp"), old_);
  // A command that changes the game stops there rather than install over
  // the gap, and the next one brings the folder back.
  {
    testing::FailNth fail(os::FsOp::Rename, 1);
    EXPECT_FALSE(uninstall_mod(game_.root(), "Keep").ok());
  }
  EXPECT_TRUE(fs::exists(mods() / "Keep"));
  ASSERT_TRUE(uninstall_mod(game_.root(), "Keep").ok());
  EXPECT_EQ(lamp(), "old");
  EXPECT_FALSE(fs::exists(leaf()));
}

TEST_F(StagingRecoveryTest, AStagingRootThatIsALinkIsNotEntered) {
  const fs::path elsewhere = template_ / "elsewhere";
  put("old", elsewhere / "4242-1" / "backup" / "Lamp");
  if (!testing::make_folder_link(elsewhere, staging())) {
    GTEST_SKIP() << "neither a folder link nor a junction can be made here";
  }
  ScratchRoot::write(game_.mods_txt(), "Lamp : 1\n");
  ASSERT_TRUE(recover_interrupted_mod_changes(game_.root()).ok());
  EXPECT_EQ(lamp(), "absent");
  EXPECT_EQ(snapshot(elsewhere / "4242-1" / "backup" / "Lamp"), old_);
}

TEST_F(StagingRecoveryTest, AGameWithoutStagingHasNothingToRecover) {
  EXPECT_TRUE(recover_interrupted_mod_changes(game_.root() / "absent").ok());
  EXPECT_TRUE(recover_interrupted_mod_changes(game_.root()).ok());
  EXPECT_FALSE(fs::exists(staging()));
}

// A mod that a killed uninstall left in staging, still listed, is found
// again: the uninstall no longer stops at "mod is not installed".
TEST_F(StagingRecoveryTest, AModLeftInStagingCanBeUninstalledAgain) {
  put("old", leaf() / "removed" / "Lamp");
  ScratchRoot::write(game_.mods_txt(), "Keep : 1\nLamp : 1\n");
  auto report = uninstall_mod(game_.root(), "Lamp");
  ASSERT_TRUE(report.ok()) << install_error_text(report);
  EXPECT_EQ(lamp(), "absent");
  EXPECT_EQ(ScratchRoot::read(game_.mods_txt()), "Keep : 1\n");
  EXPECT_TRUE(snapshot(staging()).empty());
}

}  // namespace
}  // namespace vq
