/*
 * Runs the install and the removal against a scratch game folder on the real file system, and
 * judges them by the returned report or error and by the files left behind. One fixture supplies
 * the game root, a package folder and a profile that a test edits before the call; the removal
 * tests reuse it through a derived fixture. Failures come from a file-system hook that lives in a
 * block around the call under test, so the comparisons after the block see the disk undisturbed.
 * The usual order is to put files, take a snapshot, run, then compare with the snapshot and look
 * for leftover staging leaves.
 */
#include "core/install/runtime_install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/install/mods_txt.h"
#include "core/install/runtime_staging.h"
#include "core/install/staging_recovery.h"
#include "core/install/testing_game_root.h"
#include "core/install/testing_mod_package.h"
#include "core/install/testing_runtime_profile.h"
#include "core/model/documents/testing_errors.h"
#include "core/model/error_report.h"
#include "core/model/paths.h"
#include "os/fs.h"
#include "tests/support/fault_hook.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

using testing::error_text;
using testing::FailNth;
using testing::make_folder_link;
using testing::ScratchRoot;
using testing::TempDir;
using testing::test_runtime_profile;

using Snapshot = std::map<std::string, std::string>;

// Every entry under `root` with its kind and, for a file, its bytes; the
// runtime staging root is left out (it may stay, empty).
Snapshot snapshot(const fs::path& root) {
  Snapshot result;
  // A missing root gives an empty map, just as an empty folder does, so a test that cares whether
  // the root itself exists has to check that separately.
  if (!fs::exists(root)) return result;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = fs::relative(it->path(), root).generic_string();
    // The name is looked for anywhere in the relative path, so entries below the staging root
    // would be left out too; stopping the descent merely saves the walk.
    if (relative.find(kRuntimeStagingRootName) != std::string::npos) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    // The link test has to come first: the directory test follows links and would record a link to
    // a folder as a plain folder. The iterator does not descend into such links by default, so
    // what lies behind one is not part of the snapshot.
    if (it->is_symlink()) {
      result[relative] = "link";
    } else if (it->is_directory()) {
      result[relative] = "dir";
    } else {
      // The prefix keeps a file apart from the other kinds: a file holding the three bytes "dir"
      // is recorded as "file:dir" and cannot be mistaken for a folder.
      result[relative] = "file:" + ScratchRoot::read(it->path());
    }
  }
  return result;
}

// Lists the direct children of the staging root. A missing root and an empty one both give an
// empty list, so an empty result proves that no leaf is left but says nothing about the root.
std::vector<std::string> staging_leaves(const fs::path& win64) {
  std::vector<std::string> leaves;
  const fs::path root = win64 / std::string(kRuntimeStagingRootName);
  if (!fs::exists(root)) return leaves;
  for (const auto& entry : fs::directory_iterator(root)) {
    leaves.push_back(entry.path().filename().string());
  }
  return leaves;
}

// Fails whatever call `decide` picks, for as long as it lives.
class FaultWhen : public os::FaultHook {
 public:
  using Decide = std::function<std::optional<os::IoError>(os::FsOp, const os::Path&)>;
  // The callback is stored before the hook is registered, so a file operation that reaches the
  // hook finds a callable one. The hook that was active until then is kept for the destructor.
  explicit FaultWhen(Decide decide) : decide_(std::move(decide)) {
    previous_ = os::set_fault_hook(this);
  }
  // What is registered is this object's address. A copy would not be registered itself, yet its
  // destructor would still reset the hook, so copying is ruled out; declaring these also leaves
  // the class without a move.
  FaultWhen(const FaultWhen&) = delete;
  FaultWhen& operator=(const FaultWhen&) = delete;
  // Puts back the hook found at construction, which is right only when hooks end in the reverse
  // order of their creation. The tests get that by giving each hook a block of its own.
  ~FaultWhen() override { os::set_fault_hook(previous_); }
  // The callback sees the operation and its first path, which for a rename is the source; the
  // second path is dropped. An empty result lets the call go ahead. Nothing is counted here, so a
  // callback that should fail once has to keep a flag of its own.
  std::optional<os::IoError> before(os::FsOp op, const os::Path& path, const os::Path&) override {
    return decide_(op, path);
  }

 private:
  Decide decide_;
  os::FaultHook* previous_ = nullptr;
};

std::string report_code(const ManagerError& error) { return build_error_report(error).code; }

// Looks through one layer of wrapping and returns an unwrapped error as it is. The result refers
// into the error passed in, so that error has to outlive it; a temporary would leave the reference
// dangling.
const ManagerError& source_of(const ManagerError& error) {
  if (const auto* rolled = error.as<err::InstallRolledBack>()) return *rolled->source;
  if (const auto* failed = error.as<err::RollbackFailed>()) return *failed->source;
  return error;
}

// A game install with a previous runtime in place (every profiled path
// present with old content), one mod and a mods.txt, and a runtime
// package folder with new content for every profiled path.
class RuntimeInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the executable folder is made. The mods folder stays absent so that a test can tell
    // whether the install created it and whether a rollback took it away again.
    fs::create_directories(game_.win64());
    profile_ = test_runtime_profile();
  }

  void put_previous_runtime() {
    ScratchRoot::write(game_.win64() / "dwmapi.dll", "old dwmapi");
    ScratchRoot::write(game_.win64() / "ue4ss" / "UE4SS.dll", "old ue4ss");
    ScratchRoot::write(game_.win64() / "ue4ss" / "UE4SS-settings.ini", "old settings");
    ScratchRoot::write(game_.win64() / "ue4ss" / "UE4SS.pdb", "old pdb");
    ScratchRoot::write(game_.mods() / "ExampleMod" / "manifest.json", "{}");
    // The CRLF line ends and the comment line are there to expose a rewrite: if the list were
    // parsed and written out again with other line ends, the byte comparison would fail.
    ScratchRoot::write(game_.mods_txt(), "ExampleMod : 1\r\n# keep\r\n");
  }

  // Passing false only skips the write of the optional file. It does not remove one that an
  // earlier call put into the same package folder.
  void put_package(bool with_optional = true) {
    ScratchRoot::write(package_dir_ / "dwmapi.dll", "new dwmapi");
    ScratchRoot::write(package_dir_ / "ue4ss" / "UE4SS.dll", "new ue4ss");
    ScratchRoot::write(package_dir_ / "ue4ss" / "UE4SS-settings.ini", "new settings");
    if (with_optional) ScratchRoot::write(package_dir_ / "ue4ss" / "UE4SS.pdb", "new pdb");
    // This file is in the package but not in the profile, so it shows that single files are picked
    // by the profile and the package's folder is not copied as a whole.
    ScratchRoot::write(package_dir_ / "ue4ss" / "unlisted.txt", "not profiled");
  }

  // No hash is passed because the package is a folder here, and a hash is accepted for a file
  // package only.
  Result<RuntimeInstallReport> install() {
    return install_runtime(game_.root(), profile_, package_dir_.path(), std::nullopt);
  }

  // True for a path inside the runtime staging root.
  static bool in_staging(const os::Path& path) {
    return path.generic_string().find(kRuntimeStagingRootName) != std::string::npos;
  }
  // The backup lies inside a staging leaf, so during an install a backup path satisfies both
  // helpers. Moving a game file aside has a source outside staging, while putting it back has a
  // source inside; the injected failures tell the two renames apart by this.
  static bool in_backup(const os::Path& path) {
    return path.generic_string().find(kRuntimeBackupName) != std::string::npos;
  }

  ScratchRoot game_;
  TempDir package_dir_;
  // The test framework builds a new fixture object for each test, so edits to the profile do not
  // carry over from one test to the next.
  RuntimeProfile profile_;
};

TEST_F(RuntimeInstallTest, InstallsIntoAGameWithoutModsFolder) {
  put_package();
  auto report = install();
  ASSERT_TRUE(report.ok()) << format_manager_error(report.error());

  EXPECT_EQ(report->profile_id, "ue4ss-3.0.1-velquarra-18342117");
  EXPECT_EQ(report->runtime_id, "ue4ss");
  EXPECT_EQ(report->runtime_version, "3.0.1");
  EXPECT_EQ(report->installed_to, game_.win64());
  EXPECT_EQ(report->mods_dir, game_.mods());
  EXPECT_EQ(report->mods_txt, game_.mods_txt());
  // The report keeps the profile's spelling with forward slashes and its order, required paths
  // first and optional ones after them, whatever separator the platform uses on disk.
  EXPECT_EQ(report->copied_paths,
            (std::vector<std::string>{"dwmapi.dll", "ue4ss/UE4SS.dll", "ue4ss/UE4SS-settings.ini",
                                      "ue4ss/UE4SS.pdb"}));
  EXPECT_TRUE(report->skipped_optional_paths.empty());
  EXPECT_TRUE(report->has_ue4ss);

  EXPECT_EQ(ScratchRoot::read(game_.win64() / "ue4ss" / "UE4SS.dll"), "new ue4ss");
  EXPECT_EQ(ScratchRoot::read(game_.win64() / "ue4ss" / "UE4SS.pdb"), "new pdb");
  EXPECT_FALSE(fs::exists(game_.win64() / "ue4ss" / "unlisted.txt"));
  EXPECT_TRUE(fs::is_regular_file(game_.mods_txt()));
  // With no list in the game the install creates an empty one, not one with default entries.
  EXPECT_EQ(fs::file_size(game_.mods_txt()), 0u);
  // The leaf and its backups are gone; the empty staging root stays.
  EXPECT_TRUE(fs::is_directory(game_.win64() / std::string(kRuntimeStagingRootName)));
  EXPECT_TRUE(staging_leaves(game_.win64()).empty());
}

TEST_F(RuntimeInstallTest, ReplacesPreviousFilesAndLeavesModsTxtByteForByte) {
  put_previous_runtime();
  put_package(/*with_optional=*/false);
  auto report = install();
  ASSERT_TRUE(report.ok()) << format_manager_error(report.error());

  EXPECT_EQ(report->copied_paths, (std::vector<std::string>{"dwmapi.dll", "ue4ss/UE4SS.dll",
                                                            "ue4ss/UE4SS-settings.ini"}));
  // A missing optional file is reported instead of failing the install. It appears in this list
  // only, not among the copied paths.
  EXPECT_EQ(report->skipped_optional_paths, std::vector<std::string>{"ue4ss/UE4SS.pdb"});
  EXPECT_EQ(ScratchRoot::read(game_.win64() / "dwmapi.dll"), "new dwmapi");
  EXPECT_EQ(ScratchRoot::read(game_.win64() / "ue4ss" / "UE4SS-settings.ini"), "new settings");
  // An optional path missing from the package leaves the game's copy alone.
  EXPECT_EQ(ScratchRoot::read(game_.win64() / "ue4ss" / "UE4SS.pdb"), "old pdb");
  // The install leaves an existing list unwritten, CRLF included. The removal differs: it rewrites
  // the list and its result has plain LF line ends.
  EXPECT_EQ(ScratchRoot::read(game_.mods_txt()), "ExampleMod : 1\r\n# keep\r\n");
  EXPECT_TRUE(staging_leaves(game_.win64()).empty());
}

TEST_F(RuntimeInstallTest, ReportJsonHasEveryKey) {
  RuntimeInstallReport report;
  report.profile_id = "p";
  report.runtime_id = "ue4ss";
  report.runtime_version = "1.0.0";
  report.installed_to = "w";
  report.mods_dir = "m";
  report.mods_txt = "t";
  report.copied_paths = {"a", "b"};
  const JsonValue json = write_runtime_install_report_json(report);
  std::vector<std::string> keys;
  for (const auto& member : json.as_object()) keys.push_back(member.key);
  // Comparing vectors fixes the order as well as the names. The order is alphabetical and not that
  // of the struct's members, so a new key has to be entered at its sorted place.
  EXPECT_EQ(keys, (std::vector<std::string>{"copiedPaths", "hasUe4ss", "installedTo", "modsDir",
                                            "modsTxt", "profileId", "runtimeId", "runtimeVersion",
                                            "skippedOptionalPaths"}));
  EXPECT_EQ(json.find("copiedPaths")->as_array().size(), 2u);
  // A list without entries is still written, as an empty array, so a reader can rely on the key
  // being there. The flag checked next was not set by this test and shows the struct's default of
  // true.
  EXPECT_TRUE(json.find("skippedOptionalPaths")->as_array().empty());
  EXPECT_TRUE(json.find("hasUe4ss")->as_bool());
}

// The failure seam makes one step of the install fail; the game folder must
// afterwards be exactly as before, replaced files included.
TEST_F(RuntimeInstallTest, RollbackMatrixRestoresTheGameFolderByteForByte) {
  // The order has to match the order in which the install walks the profile, because the expected
  // rollback count below is computed from a path's index in this list.
  const std::vector<std::string> required = {"dwmapi.dll", "ue4ss/UE4SS.dll",
                                             "ue4ss/UE4SS-settings.ini"};
  struct Case {
    os::FsOp op;
    size_t index;  // which profiled path fails: first, middle, last
  };
  const std::vector<Case> cases = {{os::FsOp::Copy, 0},   {os::FsOp::Copy, 1},
                                   {os::FsOp::Copy, 2},   {os::FsOp::Rename, 0},
                                   {os::FsOp::Rename, 1}, {os::FsOp::Rename, 2}};
  put_previous_runtime();
  put_package();
  // Taken once for all the cases: each case starts from what the previous rollback left, so an
  // incomplete restore would also disturb the cases after it.
  const Snapshot before = snapshot(game_.root());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(os::fs_op_name(c.op)) + " of " + required[c.index]);
    const fs::path target = game_.win64() / fs::path(required[c.index]).make_preferred();
    // Declared outside the block so that the result outlives the hook. The checks that follow then
    // run with no failure injected.
    std::optional<Result<RuntimeInstallReport>> outcome;
    {
      // A copy is failed where it reads the staged file; a rename where it
      // moves the game's file aside.
      FailNth fail(c.op, 1, os::make_io_error(os::IoKind::Other, "injected failure"),
                   [&](const os::Path& path) {
                     // The leaf's name is not known beforehand, so the staged file is recognised
                     // by lying in staging and by its file name, which is unique among the
                     // required paths.
                     if (c.op == os::FsOp::Copy) {
                       return in_staging(path) &&
                              path.filename() == fs::path(required[c.index]).filename();
                     }
                     // The source has to be the game's own path. Renames that put files back start
                     // in the backup and do not match, so the rollback itself runs undisturbed.
                     return path == target;
                   });
      outcome.emplace(install());
      // Exactly one matching call proves that the step was reached and that the injection hit it.
      // Without this check a filter that matched nothing would look like a different kind of
      // failure further down.
      ASSERT_EQ(fail.calls(), 1);
    }
    ASSERT_FALSE(outcome->ok());
    const ManagerError& error = outcome->error();
    // A move aside that fails at the first path has touched nothing yet.
    const size_t touched = c.op == os::FsOp::Copy ? c.index + 1 : c.index;
    if (touched == 0) {
      EXPECT_EQ(report_code(error), "io-error");
      ASSERT_TRUE(error.is<err::Io>());
      EXPECT_EQ(error.as<err::Io>()->path, target);
    } else {
      ASSERT_TRUE(error.is<err::InstallRolledBack>()) << format_manager_error(error);
      EXPECT_EQ(
          error.as<err::InstallRolledBack>()->rollback,
          "restored previous runtime state for " + std::to_string(touched) + " profiled path(s)");
      EXPECT_EQ(report_code(error), "install-rolled-back");
      EXPECT_EQ(report_code(source_of(error)), "io-error");
    }
    EXPECT_EQ(snapshot(game_.root()), before);
    EXPECT_TRUE(staging_leaves(game_.win64()).empty());
  }
}

TEST_F(RuntimeInstallTest, FailureAfterModsFilesWereCreatedRemovesThemAgain) {
  put_package();
  const Snapshot before = snapshot(game_.root());
  std::optional<Result<RuntimeInstallReport>> outcome;
  {
    // The final presence check fails once the install has created mods.txt.
    bool failed = false;
    FaultWhen hook([&](os::FsOp op, const os::Path& path) -> std::optional<os::IoError> {
      // The same file may be looked at earlier in the install, so the callback waits until the
      // list exists. That question goes through the standard library and not through the hooked
      // layer, so it does not call back into this hook. The flag limits the false answer to one,
      // and the rollback afterwards gets true answers.
      if (op == os::FsOp::Stat && !failed && path == game_.win64() / "dwmapi.dll" &&
          fs::exists(game_.mods_txt())) {
        failed = true;
        return os::make_io_error(os::IoKind::NotFound, "injected absence");
      }
      return std::nullopt;
    });
    outcome.emplace(install());
  }
  ASSERT_FALSE(outcome->ok());
  const ManagerError& error = outcome->error();
  ASSERT_TRUE(error.is<err::InstallRolledBack>()) << format_manager_error(error);
  // The count is 4 because the package also holds the optional file. None of the four had a
  // previous version, so restoring their state means deleting the new copy. The list goes before
  // its folder, since the folder is removed only when it is empty.
  EXPECT_EQ(format_manager_error(error),
            "runtime install failed: runtime install completed but required UE4SS files are "
            "still missing; rollback: restored previous runtime state for 4 profiled path(s); "
            "removed newly created mods.txt, removed newly created Mods directory");
  // Every file the install put down is gone again; only the parent folder
  // that copying a file created stays, empty.
  Snapshot expected = before;
  expected["Quendrix/Binaries/Win64/ue4ss"] = "dir";
  EXPECT_EQ(snapshot(game_.root()), expected);
  EXPECT_FALSE(fs::exists(game_.mods()));
}

TEST_F(RuntimeInstallTest, FailedRollbackKeepsTheLeafWithTheBackups) {
  put_previous_runtime();
  put_package();
  std::optional<Result<RuntimeInstallReport>> outcome;
  {
    // The last required copy fails, then putting the first backup back fails.
    bool copy_failed = false;
    FaultWhen hook([&](os::FsOp op, const os::Path& path) -> std::optional<os::IoError> {
      // The flag makes this a single failure. The condition on staging keeps it to the forward
      // copy of the last required file, when all three required paths are already recorded.
      if (op == os::FsOp::Copy && !copy_failed && in_staging(path) &&
          path.filename() == "UE4SS-settings.ini") {
        copy_failed = true;
        return os::make_io_error(os::IoKind::Other, "copy failure");
      }
      // Matching on the backup lets the earlier move aside of dwmapi.dll through, since its source
      // is the game folder. The rollback walks settings, UE4SS.dll, dwmapi.dll, so only its last
      // step fails here. There is no flag, and the failure holds for as long as the hook lives.
      if (op == os::FsOp::Rename && in_backup(path) && path.filename() == "dwmapi.dll") {
        return os::make_io_error(os::IoKind::Other, "restore failure");
      }
      return std::nullopt;
    });
    outcome.emplace(install());
  }
  ASSERT_FALSE(outcome->ok());
  const ManagerError& error = outcome->error();
  ASSERT_TRUE(error.is<err::RollbackFailed>()) << format_manager_error(error);
  const ErrorReport report = build_error_report(error);
  EXPECT_EQ(report.code, "rollback-failed");
  // The cause is the error that stopped the install, not the one that stopped the rollback; the
  // latter is found in the rollback text and at the end of the message.
  EXPECT_EQ(report.cause->code, "io-error");
  EXPECT_NE(report.message.find("runtime install failed: "), std::string::npos);
  EXPECT_NE(report.message.find("; rollback failed: "), std::string::npos);
  // Putting a backup back that cannot be renamed names the backup.
  const auto* failed = error.as<err::RollbackFailed>();
  ASSERT_TRUE(failed->rollback_error->is<err::Io>());
  EXPECT_EQ(failed->rollback_error->as<err::Io>()->path.filename(), "dwmapi.dll");
  EXPECT_TRUE(in_backup(failed->rollback_error->as<err::Io>()->path));
  const std::string rollback_text = format_manager_error(*failed->rollback_error);
  EXPECT_EQ(report.message, "runtime install failed: " + format_manager_error(*failed->source) +
                                "; rollback failed: " + rollback_text);
  EXPECT_EQ(report.rollback, "rollback failed: " + rollback_text);

  // The paths after the failing one in the reverse walk were put back; the
  // previous dwmapi.dll still lies in the kept leaf's backup.
  EXPECT_EQ(ScratchRoot::read(game_.win64() / "ue4ss" / "UE4SS.dll"), "old ue4ss");
  // The new copy has already been deleted when the rename is refused, so the game folder holds
  // neither version. The backup in the leaf is then the only copy of the old file, which is why
  // the leaf must survive a failed rollback.
  EXPECT_FALSE(fs::exists(game_.win64() / "dwmapi.dll"));
  const std::vector<std::string> leaves = staging_leaves(game_.win64());
  ASSERT_EQ(leaves.size(), 1u);
  const fs::path kept = game_.win64() / std::string(kRuntimeStagingRootName) / leaves[0] /
                        std::string(kRuntimeBackupName) / "dwmapi.dll";
  EXPECT_EQ(ScratchRoot::read(kept), "old dwmapi");
  EXPECT_EQ(ScratchRoot::read(game_.mods_txt()), "ExampleMod : 1\r\n# keep\r\n");
}

// A game that is running holds its runtime files open; moving one aside then
// fails with a sharing violation.
TEST_F(RuntimeInstallTest, LockedRuntimeFileEndsAsACleanRollback) {
  os::IoError locked;
  locked.kind = os::IoKind::Other;
  locked.os_code = 32;
  // Marks code 32 as a Windows code, so that it is classed as a locked file on other systems too,
  // where the same number has another meaning. The kind alone would not do: in the matrix test
  // above, an error of this kind is reported as a plain io-error.
  locked.windows_code = true;
  locked.message =
      "The process cannot access the file because it is being used by another process.";
  put_previous_runtime();
  put_package();
  const Snapshot before = snapshot(game_.root());
  // The two names cover both outcomes. UE4SS.dll is the second path, so dwmapi.dll has been
  // replaced by then and is rolled back; dwmapi.dll is the first, so the error is returned
  // unwrapped.
  for (const char* name : {"UE4SS.dll", "dwmapi.dll"}) {
    SCOPED_TRACE(name);
    std::optional<Result<RuntimeInstallReport>> outcome;
    {
      FailNth fail(os::FsOp::Rename, 1, locked, [&](const os::Path& path) {
        // Leaving staging out keeps the renames that restore a backup from matching, as they carry
        // the same file name.
        return !in_staging(path) && path.filename() == name;
      });
      outcome.emplace(install());
    }
    ASSERT_FALSE(outcome->ok());
    const ErrorReport report = build_error_report(outcome->error());
    if (std::string(name) == "UE4SS.dll") {
      EXPECT_EQ(report.code, "install-rolled-back");
      ASSERT_TRUE(report.cause);
      EXPECT_EQ(report.cause->code, "file-locked");
      EXPECT_EQ(report.rollback, "restored previous runtime state for 1 profiled path(s)");
    } else {
      // Locked at the first path: nothing was touched, nothing to roll back.
      EXPECT_EQ(report.code, "file-locked");
    }
    EXPECT_EQ(snapshot(game_.root()), before);
    EXPECT_TRUE(staging_leaves(game_.win64()).empty());
  }
}

TEST_F(RuntimeInstallTest, StagingFailureChangesNothingAndIsNotWrapped) {
  put_previous_runtime();
  // Both subfolders hold a full set of the required files and the package's top level holds none,
  // so neither can be preferred as the runtime's root.
  ScratchRoot::write(package_dir_ / "a" / "dwmapi.dll", "x");
  ScratchRoot::write(package_dir_ / "a" / "ue4ss" / "UE4SS.dll", "x");
  ScratchRoot::write(package_dir_ / "a" / "ue4ss" / "UE4SS-settings.ini", "x");
  ScratchRoot::write(package_dir_ / "b" / "dwmapi.dll", "x");
  ScratchRoot::write(package_dir_ / "b" / "ue4ss" / "UE4SS.dll", "x");
  ScratchRoot::write(package_dir_ / "b" / "ue4ss" / "UE4SS-settings.ini", "x");
  const Snapshot before = snapshot(game_.root());
  auto outcome = install();
  ASSERT_FALSE(outcome.ok());
  // The text has no "runtime install failed" prefix and no rollback part: staging ends before a
  // game file is touched, so there is nothing to undo or to report as undone.
  EXPECT_EQ(format_manager_error(outcome.error()),
            "runtime package contains multiple possible UE4SS roots");
  EXPECT_EQ(snapshot(game_.root()), before);
  EXPECT_TRUE(staging_leaves(game_.win64()).empty());
}

// Hostile packages and a runtime staging root that is a link: each is
// refused with the game folder as it was and nothing written where the
// link points.
TEST_F(RuntimeInstallTest, HostilePackagesAndStagingLinksLeaveTheGameAsItWas) {
  put_previous_runtime();
  const fs::path staging_root = game_.win64() / std::string(kRuntimeStagingRootName);
  const fs::path outside = package_dir_ / "outside";
  fs::create_directories(outside);
  const fs::path zip = package_dir_ / "runtime.zip";
  struct Case {
    const char* label;
    // Run inside the loop and not while the table is built, because the rows share one package
    // folder and one staging root, and each row starts from what the row before it left.
    std::function<bool()> make;  // the package; false when this system cannot
    fs::path package;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"entries sharing one local header",
       [&] {
         // The last entry's local offset of 0 points at the header of the first entry, dwmapi.dll.
         // Both entries then claim the same bytes, and the expected message names this pair.
         ScratchRoot::write(
             zip, testing::build_zip(testing::TestArchive{
                      .entries = {
                          {.name = "dwmapi.dll", .data = "new dwmapi"},
                          {.name = "ue4ss/UE4SS.dll", .data = "new ue4ss"},
                          {.name = "ue4ss/UE4SS-settings.ini", .data = "new settings"},
                          {.name = "ue4ss/UE4SS.pdb", .data = "new pdb", .local_offset = 0},
                      }}));
         return true;
       },
       zip, "other: " + path_text(zip) + ": entries dwmapi.dll and ue4ss/UE4SS.pdb overlap"},
#ifndef _WIN32
      {"a FIFO as a required file",
       [&] {
         put_package();
         fs::remove(package_dir_ / "ue4ss" / "UE4SS-settings.ini");
         return os::create_fifo(package_dir_ / "ue4ss" / "UE4SS-settings.ini").ok();
       },
       package_dir_.path(),
       "UnsafePackagePath: " + path_text(package_dir_ / "ue4ss" / "UE4SS-settings.ini")},
#endif
      {"the staging root a link to a folder outside the game",
       [&] {
         // Clears away the pipe of the row above before the package is written again. Opening a
         // FIFO for writing blocks until a reader comes, so writing the settings file over it
         // would hang the test.
         fs::remove_all(package_dir_ / "ue4ss");
         put_package();
         fs::remove(staging_root);  // left empty by the rows above
         return make_folder_link(outside, staging_root);
       },
       package_dir_.path(),
       "other: " + path_text(staging_root) +
           ": a staging folder must be a real folder, not a link or junction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.make()) {
      std::cout << "cannot be made here, skipped: " << c.label << "\n";
      continue;
    }
    // Taken after the row has been set up, so the row's own changes are not counted against the
    // install.
    const Snapshot before = snapshot(game_.root());
    EXPECT_EQ(error_text(install_runtime(game_.root(), profile_, c.package, std::nullopt)),
              c.expected);
    EXPECT_EQ(snapshot(game_.root()), before);
    // The snapshot leaves out the staging root, a link in its place included, so a write through
    // the link would not show there. The folder it points to is therefore checked directly.
    EXPECT_TRUE(fs::is_empty(outside));
  }
}

TEST_F(RuntimeInstallTest, ChecksComeInOrderBeforeAnythingIsCreated) {
  put_package();
  const fs::path staging_root = game_.win64() / std::string(kRuntimeStagingRootName);
  struct Case {
    const char* name;
    std::function<void(RuntimeProfile&)> edit;
    fs::path game_root;
    std::optional<std::string> sha256;
    std::string expected;
  };
  const std::string zero_sha(64, '0');
  const fs::path missing_root = game_.root() / "missing";
  // Most rows break more than one thing, and the message shows which check comes first. The first
  // row has a hash on a folder and a bad schema, and the hash is reported; the rows on policy and
  // on overlap also name a missing game root, and the profile is reported. An overlap means that
  // one path lies inside another, as ue4ss/UE4SS.dll does in ue4ss.
  const std::vector<Case> cases = {
      // The hash is judged first, even before a broken profile.
      {"hash on a folder", [](RuntimeProfile& p) { p.schema = "x"; }, game_.root(), zero_sha,
       "other: sha256 verification requires a file package: " + path_text(package_dir_.path())},
      {"invalid profile", [](RuntimeProfile& p) { p.schema = "x"; }, game_.root(), std::nullopt,
       "InvalidCatalog: unsupported runtime profile schema: x"},
      {"runtime not allowed",
       [](RuntimeProfile& p) {
         p.status = RuntimeProfileStatus::candidate;
         p.manager_policy.install_ue4ss = false;
       },
       missing_root, std::nullopt,
       "InvalidCatalog: runtime profile does not allow UE4SS installation"},
      {"overlapping paths", [](RuntimeProfile& p) { p.install_layout.optional_files = {"ue4ss"}; },
       missing_root, std::nullopt,
       "InvalidCatalog: runtime profile paths overlap: ue4ss/UE4SS.dll and ue4ss"},
      {"game root missing", [](RuntimeProfile&) {}, missing_root, std::nullopt,
       "other: game root is not a directory: " + path_text(missing_root)},
      {"executable folder missing",
       [](RuntimeProfile& p) { p.install_layout.game_executable_directory = "Quendrix/Other"; },
       game_.root(), std::nullopt,
       "other: game executable directory is not present: " +
           path_text(game_.root() / "Quendrix" / "Other")},
  };
  for (const Case& c : cases) {
    // Each row edits a fresh profile, so a fault from an earlier row cannot be the one that is
    // reported.
    RuntimeProfile profile = test_runtime_profile();
    c.edit(profile);
    auto outcome = install_runtime(c.game_root, profile, package_dir_.path(), c.sha256);
    ASSERT_FALSE(outcome.ok()) << c.name;
    EXPECT_EQ(error_text(outcome.error()), c.expected) << c.name;
    EXPECT_FALSE(fs::exists(staging_root)) << c.name;
    EXPECT_FALSE(fs::exists(game_.mods())) << c.name;
  }
}

TEST_F(RuntimeInstallTest, ProfileReachingIntoItsModsFolderLeavesThePlayersModsAlone) {
  // The runtime's folder holds the profile's Mods folder: installing the
  // folder as a whole would move the player's mods into the backup.
  profile_.install_layout.mods_directory = "Quendrix/Binaries/Win64/ue4ss/Mods";
  profile_.install_layout.mods_file = "Quendrix/Binaries/Win64/ue4ss/Mods/mods.txt";
  // Neither path names the Mods folder itself. The profile is refused because ue4ss is a parent of
  // it, so the check has to compare containment and not just equality.
  profile_.install_layout.required_files = {"dwmapi.dll", "ue4ss"};
  profile_.install_layout.optional_files = {};
  ScratchRoot::write(game_.win64() / "ue4ss" / "Mods" / "PlayerMod" / "main.lua", "mine");
  put_package();
  const Snapshot before = snapshot(game_.root());
  auto outcome = install();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(format_manager_error(outcome.error()),
            "runtime profiles must not install the UE4SS Mods directory");
  EXPECT_EQ(snapshot(game_.root()), before);
}

TEST_F(RuntimeInstallTest, CatalogInstallRequiresAFileWithTheHash) {
  put_package();
  // The catalog entry does not take the lock itself; it is handed one that the caller holds, and
  // the same lock serves both calls below.
  auto lock = lock_game_for_change(game_.root());
  ASSERT_TRUE(lock.ok());
  auto outcome = install_catalog_runtime(*lock, game_.root(), profile_, package_dir_.path(),
                                         std::string(64, 'a'));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(report_code(outcome.error()), "hash-requires-file");

  const fs::path file = package_dir_ / "runtime.zip";
  // The content is not an archive at all, yet the error is about the hash: the digest is compared
  // before the package is opened as a zip and before the staging root is created.
  ScratchRoot::write(file, "not a zip");
  outcome = install_catalog_runtime(*lock, game_.root(), profile_, file, std::string(64, 'a'));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(report_code(outcome.error()), "hash-mismatch");
  EXPECT_FALSE(fs::exists(game_.win64() / std::string(kRuntimeStagingRootName)));
}

// Another program renames a different package over the checked one between
// the hash check and the staging, or writes the checked one in place while
// it is being staged, for the command and for the catalog install alike. On
// Windows neither can happen while the package is held, and the runtime
// installed is the one hashed; elsewhere the package is seen to have changed
// since it was hashed and no game file is touched.
TEST_F(RuntimeInstallTest, ThePackageStagedIsTheOneHashed) {
  // Both library files carry the given text, so the content found in the game afterwards tells
  // which of the two archives was installed.
  auto runtime_zip = [](const std::string& dll) {
    return testing::build_zip(testing::TestArchive{.entries = {
                                                       {.name = "dwmapi.dll", .data = dll},
                                                       {.name = "ue4ss/UE4SS.dll", .data = dll},
                                                       {.name = "ue4ss/UE4SS-settings.ini"},
                                                   }});
  };
  struct Install {
    const char* label;
    std::function<Result<RuntimeInstallReport>(const fs::path&, const std::string&)> run;
  };
  const std::vector<Install> installs = {
      {"install-runtime",
       [this](const fs::path& package, const std::string& sha256) {
         return install_runtime(game_.root(), profile_, package, sha256);
       }},
      {"catalog install",
       [this](const fs::path& package, const std::string& sha256) {
         // The lock is local to one run and is released on return. The other kind of install takes
         // the same lock on its own, so it must not still be held when the next run starts.
         auto lock = lock_game_for_change(game_.root());
         if (!lock.ok()) return Result<RuntimeInstallReport>(std::move(lock).error());
         return install_catalog_runtime(*lock, game_.root(), profile_, package, sha256);
       }},
  };
  const fs::path package = package_dir_ / "runtime.zip";
  const fs::path other = package_dir_ / "other.zip";
  const auto interferences = testing::package_interferences(package, other);
  for (const Install& install : installs) {
    for (const testing::PackageInterference& interference : interferences) {
      SCOPED_TRACE(std::string(install.label) + ", " + interference.label);
      // Both archives are written anew for each run, because an interference may have replaced or
      // altered the checked one. The digest is taken after that and before the interference, so it
      // describes the "checked" content.
      ScratchRoot::write(package, runtime_zip("checked"));
      ScratchRoot::write(other, runtime_zip("unchecked"));
      auto digest = sha256_file_hex(package);
      ASSERT_TRUE(digest.ok());

      bool interfered = false;
      // Acts once, before the first call of the chosen operation on a path with the staging root
      // as a component. By then the hash has been checked and staging has begun, which is the
      // moment in question.
      testing::RunOnceBefore meddle(
          interference.op,
          [](const os::Path& path) {
            return testing::path_has_component(path, kRuntimeStagingRootName);
          },
          [&] { interfered = interference.act(); });
      auto installed = install.run(package, *digest);
      ASSERT_TRUE(meddle.ran());
#ifdef _WIN32
      EXPECT_FALSE(interfered) << "the held package was changed";
      ASSERT_TRUE(installed.ok()) << error_text(installed);
      EXPECT_EQ(ScratchRoot::read(game_.win64() / "dwmapi.dll"), "checked");
      EXPECT_EQ(ScratchRoot::read(game_.win64() / "ue4ss" / "UE4SS.dll"), "checked");
#else
      EXPECT_TRUE(interfered);
      EXPECT_EQ(error_text(installed), "other: " + path_text(package) +
                                           ": the package changed after its sha256 was checked");
      EXPECT_FALSE(fs::exists(game_.win64() / "dwmapi.dll"));
      EXPECT_FALSE(fs::exists(game_.win64() / "ue4ss"));
#endif
      EXPECT_TRUE(staging_leaves(game_.win64()).empty());
      // If the interference was refused, the second archive still lies in the package folder; if
      // it was renamed away, removing a missing file is harmless. Either way the next run starts
      // without it.
      fs::remove(other);
    }
  }
}

TEST_F(RuntimeInstallTest, MoveIntoTheBackupNeverReplacesAFileThere) {
  ScratchRoot::write(game_.win64() / "dwmapi.dll", "game file");
  ScratchRoot::write(package_dir_ / "dwmapi.dll", "new");
  // The leaf is built by hand and the helper is called directly, since here a backup of the same
  // name has to exist before the move starts.
  const fs::path leaf = game_.root() / "leaf";
  ScratchRoot::write(leaf / std::string(kRuntimeBackupName) / "dwmapi.dll", "earlier backup");
  std::vector<RuntimeBackupEntry> entries;
  const Status status =
      replace_runtime_file(package_dir_.path(), game_.win64(), "dwmapi.dll", leaf, entries);
  ASSERT_FALSE(status.ok());
  ASSERT_TRUE(status.error().is<err::Io>());
  EXPECT_EQ(status.error().as<err::Io>()->path, game_.win64() / "dwmapi.dll");
  // A refused move must leave no entry. An entry naming this backup path would make a rollback put
  // the earlier backup over the game's file, which was never moved.
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(ScratchRoot::read(game_.win64() / "dwmapi.dll"), "game file");
  EXPECT_EQ(ScratchRoot::read(leaf / std::string(kRuntimeBackupName) / "dwmapi.dll"),
            "earlier backup");
}

TEST_F(RuntimeInstallTest, ProfiledFolderFromAZipIsCopiedUnderTheStrictRule) {
  // A profiled path may be a folder; it is then moved aside and replaced as one unit, and counts
  // as one path in the rollback text.
  profile_.install_layout.required_files = {"dwmapi.dll", "ue4ss"};
  profile_.install_layout.optional_files = {};
  ScratchRoot::write(game_.win64() / "dwmapi.dll", "old dwmapi");
  ScratchRoot::write(game_.win64() / "ue4ss" / "old.txt", "old file");
  const Snapshot before = snapshot(game_.root());
  auto zip_with = [&](const std::string& extra_name) {
    testing::TestArchive zip;
    // The entries share a top folder, which the install has to recognise as the runtime's root for
    // the profile's relative paths to be found. Each call overwrites the same archive, so the
    // second install gets a new package under the same path.
    for (const auto& [name, data] :
         std::vector<std::pair<std::string, std::string>>{{"UE4SS/dwmapi.dll", "new dwmapi"},
                                                          {"UE4SS/ue4ss/UE4SS.dll", "new ue4ss"},
                                                          {"UE4SS/ue4ss/" + extra_name, "extra"}}) {
      testing::TestEntry entry;
      entry.name = name;
      entry.data = data;
      entry.method = kZipMethodDeflate;
      zip.entries.push_back(entry);
    }
    const fs::path path = package_dir_ / "runtime.zip";
    ScratchRoot::write(path, testing::build_zip(zip));
    return path;
  };

  // The archive rule lets "+" through; copying the folder into the game
  // does not, and the folder's previous content comes back.
  auto outcome = install_runtime(game_.root(), profile_, zip_with("odd+name.txt"), std::nullopt);
  ASSERT_FALSE(outcome.ok());
  const ErrorReport report = build_error_report(outcome.error());
  EXPECT_EQ(report.code, "install-rolled-back");
  // dwmapi.dll was fully replaced and ue4ss had been moved aside when its copy failed, which makes
  // 2. The half-copied folder has to be cleared before the old one can return.
  EXPECT_EQ(report.rollback, "restored previous runtime state for 2 profiled path(s)");
  ASSERT_TRUE(report.cause);
  EXPECT_EQ(report.cause->code, "unsafe-package-path");
  EXPECT_EQ(snapshot(game_.root()), before);

  outcome = install_runtime(game_.root(), profile_, zip_with("readme.txt"), std::nullopt);
  ASSERT_TRUE(outcome.ok()) << format_manager_error(outcome.error());
  EXPECT_EQ(ScratchRoot::read(game_.win64() / "ue4ss" / "UE4SS.dll"), "new ue4ss");
  // A file that only the old folder had is gone, which shows that a profiled folder is replaced
  // and not merged with the new one.
  EXPECT_FALSE(fs::exists(game_.win64() / "ue4ss" / "old.txt"));
  EXPECT_TRUE(staging_leaves(game_.win64()).empty());
}

// Copying a folder creates no parent folders: a profiled folder whose parent
// is missing in the game fails naming that parent, and is rolled back.
TEST_F(RuntimeInstallTest, ProfiledFolderWithoutItsParentInTheGameIsRolledBack) {
  profile_.install_layout.required_files = {"dwmapi.dll", "ue4ss/sub"};
  profile_.install_layout.optional_files = {};
  ScratchRoot::write(game_.win64() / "dwmapi.dll", "old dwmapi");
  const Snapshot before = snapshot(game_.root());
  testing::TestArchive zip;
  for (const char* name : {"dwmapi.dll", "ue4ss/sub/UE4SS.dll"}) {
    testing::TestEntry entry;
    entry.name = name;
    entry.data = "new";
    zip.entries.push_back(entry);
  }
  const fs::path package = package_dir_ / "runtime.zip";
  ScratchRoot::write(package, testing::build_zip(zip));

  auto outcome = install_runtime(game_.root(), profile_, package, std::nullopt);
  ASSERT_FALSE(outcome.ok());
  const ManagerError& error = outcome.error();
  ASSERT_TRUE(error.is<err::InstallRolledBack>()) << format_manager_error(error);
  // The second path had nothing at its target, so its entry has no backup. It still counts as
  // touched, and its rollback only has to make sure that nothing is there.
  EXPECT_EQ(error.as<err::InstallRolledBack>()->rollback,
            "restored previous runtime state for 2 profiled path(s)");
  const ManagerError& source = source_of(error);
  ASSERT_TRUE(source.is<err::Io>()) << format_manager_error(source);
  EXPECT_EQ(source.as<err::Io>()->path, game_.win64() / "ue4ss");
  // The match is exact, with no extra ue4ss folder. Copying a single file behaves differently: it
  // creates the parent, which then stays behind after a rollback.
  EXPECT_EQ(snapshot(game_.root()), before);
  EXPECT_TRUE(staging_leaves(game_.win64()).empty());
}

// The run holds the game's lock on the game root; a list kept in that very
// folder is locked there too, by the same run, which must not wait for
// itself.
TEST_F(RuntimeInstallTest, AModsFileInTheGameRootIsWrittenUnderTheGamesLock) {
  put_package();
  // Puts the list into the folder that the game's own lock covers, so locking the list asks for
  // the same lock a second time within one run.
  profile_.install_layout.mods_file = "mods.txt";
  auto report = install();
  ASSERT_TRUE(report.ok()) << format_manager_error(report.error());
  EXPECT_TRUE(fs::is_regular_file(game_.root() / "mods.txt"));
  ScratchRoot::write(game_.root() / "mods.txt", "VelquarraFramework : 1\nKeep : 1\n");
  auto removed = uninstall_runtime_and_framework(game_.root(), profile_);
  ASSERT_TRUE(removed.ok()) << format_manager_error(removed.error());
  EXPECT_EQ(ScratchRoot::read(game_.root() / "mods.txt"), "Keep : 1\n");
}

// Adds nothing to the fixture; it only gives the removal tests a suite name of their own with the
// same folders and helpers.
class RuntimeRemovalTest : public RuntimeInstallTest {};

TEST_F(RuntimeRemovalTest, RemovesProfiledPathsAndTheFramework) {
  put_previous_runtime();
  ScratchRoot::write(game_.mods() / "VelquarraFramework" / "manifest.json", "{}");
  // The framework is listed twice, in different letter case and with different spacing around the
  // colon, and both lines have to go. The mod's line and the comment stay, but the file comes out
  // with LF line ends.
  ScratchRoot::write(
      game_.mods_txt(),
      "ExampleMod : 1\r\nvelquarraframework : 1\r\n# keep\r\nVelquarraFramework:0\r\n");
  // Only the profiled paths are deleted. The runtime's folder survives because it still holds a
  // file that the profile does not name.
  ScratchRoot::write(game_.win64() / "ue4ss" / "unlisted.txt", "stays");
  auto report = uninstall_runtime_and_framework(game_.root(), profile_);
  ASSERT_TRUE(report.ok()) << format_manager_error(report.error());
  EXPECT_EQ(report->removed_runtime_paths,
            (std::vector<std::string>{"dwmapi.dll", "ue4ss/UE4SS.dll", "ue4ss/UE4SS-settings.ini",
                                      "ue4ss/UE4SS.pdb"}));
  EXPECT_TRUE(report->removed_framework);
  EXPECT_EQ(report->framework_folder, "VelquarraFramework");
  EXPECT_FALSE(fs::exists(game_.win64() / "dwmapi.dll"));
  EXPECT_FALSE(fs::exists(game_.mods() / "VelquarraFramework"));
  EXPECT_TRUE(fs::exists(game_.mods() / "ExampleMod" / "manifest.json"));
  EXPECT_EQ(ScratchRoot::read(game_.win64() / "ue4ss" / "unlisted.txt"), "stays");
  EXPECT_EQ(ScratchRoot::read(game_.mods_txt()), "ExampleMod : 1\n# keep\n");

  const JsonValue json = write_runtime_removal_report_json(*report);
  std::vector<std::string> keys;
  for (const auto& member : json.as_object()) keys.push_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"frameworkFolder", "installedTo", "modsDir", "modsTxt",
                                            "profileId", "removedFramework", "removedRuntimePaths",
                                            "runtimeId", "runtimeVersion"}));
}

TEST_F(RuntimeRemovalTest, GameWithoutRuntimeStillLosesFrameworkLines) {
  ScratchRoot::write(game_.mods_txt(), "VelquarraFramework : 1\n");
  auto report = uninstall_runtime_and_framework(game_.root(), profile_);
  ASSERT_TRUE(report.ok()) << format_manager_error(report.error());
  EXPECT_TRUE(report->removed_runtime_paths.empty());
  // The flag speaks of the framework's folder, not of its lines. There was no folder, so it is
  // false although a line was removed; missing runtime files are likewise passed over without an
  // error and left out of the report.
  EXPECT_FALSE(report->removed_framework);
  EXPECT_EQ(ScratchRoot::read(game_.mods_txt()), "");
}

TEST_F(RuntimeRemovalTest, RemovesALinkNotWhatItPointsTo) {
  ScratchRoot::write(game_.root() / "elsewhere" / "keep.txt", "kept");
  fs::create_directories(game_.win64());
  if (!make_folder_link(game_.root() / "elsewhere", game_.win64() / "ue4ss")) {
    GTEST_SKIP() << "links cannot be made here";
  }
  profile_.install_layout.required_files = {"ue4ss"};
  profile_.install_layout.optional_files = {};
  auto report = uninstall_runtime_and_framework(game_.root(), profile_);
  ASSERT_TRUE(report.ok()) << format_manager_error(report.error());
  EXPECT_EQ(report->removed_runtime_paths, std::vector<std::string>{"ue4ss"});
  // The link's own status is asked for. A plain existence test follows the link and would say
  // nothing about the link itself if its target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(game_.win64() / "ue4ss")));
  EXPECT_EQ(ScratchRoot::read(game_.root() / "elsewhere" / "keep.txt"), "kept");
}

TEST_F(RuntimeRemovalTest, NeverDeletesAModsFolder) {
  put_previous_runtime();
  ScratchRoot::write(game_.win64() / "ue4ss" / "Mods" / "PlayerMod" / "main.lua", "mine");
  const Snapshot before = snapshot(game_.root());
  struct Case {
    std::vector<std::string> optional;
    std::string mods_directory;
  };
  // The rows cover a path that is the Mods folder, a path that contains it, and a path that
  // differs from it in letter case only. All three are refused alike.
  for (const Case& c : std::vector<Case>{{{"Mods"}, "Quendrix/Binaries/Win64/Mods"},
                                         {{"ue4ss"}, "Quendrix/Binaries/Win64/ue4ss/Mods"},
                                         {{"ue4ss/mods"}, "Quendrix/Binaries/Win64/ue4ss/Mods"}}) {
    RuntimeProfile profile = test_runtime_profile({"dwmapi.dll"}, c.optional);
    profile.install_layout.mods_directory = c.mods_directory;
    profile.install_layout.mods_file = c.mods_directory + "/mods.txt";
    auto report = uninstall_runtime_and_framework(game_.root(), profile);
    ASSERT_FALSE(report.ok()) << c.optional[0];
    EXPECT_EQ(format_manager_error(report.error()),
              "runtime profiles must not install the UE4SS Mods directory");
    // dwmapi.dll comes first in each profile and is still there, so the whole profile is judged
    // before the first deletion. That matters because the removal has no rollback for runtime
    // files.
    EXPECT_EQ(snapshot(game_.root()), before);
  }
}

// A framework whose list cannot be rewritten stays whole in its place,
// listed, and the removal fails.
TEST_F(RuntimeRemovalTest, AFrameworkIsPutBackWhenItsLinesCannotLeaveTheList) {
  ScratchRoot::write(game_.mods() / "VelquarraFramework" / "manifest.json", "{}");
  ScratchRoot::write(game_.mods() / "VelquarraFramework" / "Scripts" / "main.lua", "framework");
  ScratchRoot::write(game_.mods_txt(), "VelquarraFramework : 1\n");
  const Snapshot before = snapshot(game_.mods());
  {
    // With no filter given, the first write of the removal fails. The framework's folder has been
    // moved aside by then, and the failure has to bring it back.
    FailNth fail(os::FsOp::WriteFile, 1);
    EXPECT_FALSE(uninstall_runtime_and_framework(game_.root(), profile_).ok());
  }
  Snapshot after = snapshot(game_.mods());
  // An empty staging root may remain after the folder has been put back, so that one entry is
  // dropped before the comparison; a leaf still inside it would show up as a difference.
  after.erase(".vqmodmanager-staging");
  EXPECT_EQ(after, before);
}

// A profile that places Mods elsewhere: the framework's leaf lies in that
// folder, and a removal killed there is recovered by the next removal.
TEST_F(RuntimeRemovalTest, ALeafInTheProfilesOwnModsFolderIsRecoveredFirst) {
  profile_.install_layout.mods_directory = "Mods";
  profile_.install_layout.mods_file = "Mods/mods.txt";
  const fs::path mods = game_.root() / "Mods";
  const fs::path leaf = mods / ".vqmodmanager-staging" / "4242-1700000000000000000";
  // Rebuilds the state between the two halves of a removal: the folder already lies in the leaf
  // and is missing from its place, while the list still names it.
  ScratchRoot::write(leaf / "removed" / "VelquarraFramework" / "manifest.json", "{}");
  ScratchRoot::write(mods / "mods.txt", "VelquarraFramework : 1\n");
  auto report = uninstall_runtime_and_framework(game_.root(), profile_);
  ASSERT_TRUE(report.ok()) << format_manager_error(report.error());
  // Put back, then removed by this run.
  EXPECT_TRUE(report->removed_framework);
  EXPECT_FALSE(fs::exists(leaf));
  EXPECT_FALSE(fs::exists(mods / "VelquarraFramework"));
  EXPECT_EQ(ScratchRoot::read(mods / "mods.txt"), "");
}

}  // namespace

#ifndef _WIN32
namespace {

using testing::ExitAtCall;

// Killed at any step, then followed by a changing command, the framework
// is whole in its place and still listed, or gone; no leaf is left.
TEST_F(RuntimeRemovalTest, AKillAtAnyStepThenAChangingCommandLeavesTheFrameworkWholeOrGone) {
  // In the fast style the child is forked at the statement and shares the scratch folder with the
  // parent. The threadsafe style would start the test over in a new process with a fixture of its
  // own, and the parent would then inspect a folder that nobody changed.
  GTEST_FLAG_SET(death_test_style, "fast");  // the child works on this fixture's folder
  const fs::path framework = game_.mods() / "VelquarraFramework";
  // Rebuilds the whole game from nothing with the same bytes each time, so one snapshot of the
  // framework serves for all the kills. The example mod is replaced by a proper mod folder because
  // one of the follow-up commands works on it.
  const auto set_up = [&] {
    fs::remove_all(game_.root());
    put_previous_runtime();
    fs::remove_all(game_.mods() / "ExampleMod");
    testing::write_mod_folder(game_.mods() / "ExampleMod", "example.mod");
    ScratchRoot::write(framework / "manifest.json", "{\"id\": \"velquarra.framework\"}");
    ScratchRoot::write(framework / "Scripts" / "main.lua", "framework");
    ScratchRoot::write(framework / "Scripts" / "lib" / "util.lua", "util");
    ScratchRoot::write(game_.mods_txt(), "ExampleMod : 1\nVelquarraFramework : 1\n");
  };
  const auto remove = [&] { return uninstall_runtime_and_framework(game_.root(), profile_); };
  struct FollowUp {
    const char* name;
    std::function<Status()> run;
  };
  const FollowUp follow_ups[] = {
      // What the disable row does.
      {"disable ExampleMod",
       [&]() -> Status {
         // Recovery has to run before the mod is changed, and an error from it ends the follow-up
         // at once. The install row below makes no such call, so it relies on the install to
         // recover a leaf on its own.
         VQ_TRY(recover_interrupted_mod_changes(game_.root()));
         return set_installed_mod_enabled(game_.root(), "ExampleMod", false);
       }},
      {"install-runtime",
       [&]() -> Status {
         put_package();
         VQ_TRY(install());
         return Ok{};
       }},
  };
  set_up();
  const Snapshot whole = snapshot(framework);
  int total;
  {
    // With 0 the hook never exits and only counts. The total of one complete removal is the range
    // of kill points for the loop below.
    ExitAtCall counter(0);
    ASSERT_TRUE(remove().ok());
    total = counter.calls();
  }
  ASSERT_GT(total, 5);
  int put_back = 0;
  for (int nth = 1; nth <= total; ++nth) {
    set_up();
    // The child removes the framework on the shared disk and exits with 42 at the chosen call. If
    // it got through without being killed, the statement would return and the check would fail, so
    // each number up to the total has to be reached.
    EXPECT_EXIT(
        {
          ExitAtCall kill(nth);
          (void)remove();
        },
        ::testing::ExitedWithCode(42), "");
    // Read before the follow-up runs, because the follow-up clears the staging root. A missing
    // folder together with an existing staging root means that the kill fell after the move aside.
    const bool aside = !fs::exists(framework) && fs::exists(game_.mods() / ".vqmodmanager-staging");
    // The two commands take turns: call 1 gives index 1 and is followed by the install, call 2
    // gives index 0 and is followed by the disable. A kill point is thus tested with one of them,
    // not with both.
    const FollowUp& follow_up = follow_ups[nth % std::size(follow_ups)];
    const std::string where = "killed at call " + std::to_string(nth) + ", then " + follow_up.name;
    Status followed = follow_up.run();
    ASSERT_TRUE(followed.ok()) << where << ": " << format_manager_error(followed.error());
    const bool listed =
        ScratchRoot::read(game_.mods_txt()).find("VelquarraFramework") != std::string::npos;
    // The folder and its line in the list have to agree. A folder without a line, or a line
    // without a folder, would mean that the recovery finished only half of the change.
    if (fs::exists(framework)) {
      EXPECT_EQ(snapshot(framework), whole) << where;
      EXPECT_TRUE(listed) << where;
      if (aside) ++put_back;
    } else {
      EXPECT_FALSE(listed) << where;
    }
    const fs::path staging = game_.mods() / ".vqmodmanager-staging";
    EXPECT_TRUE(!fs::exists(staging) || fs::is_empty(staging)) << where << ": a leaf was left";
    // Gone or whole, the framework can be removed (again).
    auto again = remove();
    EXPECT_TRUE(again.ok()) << where << ": " << format_manager_error(again.error());
    EXPECT_FALSE(fs::exists(framework)) << where;
  }
  // Guards the test itself: if no kill had landed while the folder lay aside, the checks above
  // could all pass without the recovery ever having put anything back.
  EXPECT_GT(put_back, 0) << "no kill fell between the move aside and the list";
}

}  // namespace
#endif
}  // namespace vq
