/*
 * Tests the staging of runtime packages against real temporary folders and archives built in the
 * test. The path rules are checked through tables of names, then the root search, then the folder
 * and archive routes through stage_runtime_package. The fixtures keep the package and the staging
 * area in separate temporary folders, so what a test finds in the stage was put there by the code
 * under test. Failures are mostly compared as full error text, which fixes both the kind of error
 * and its message.
 */
#include "core/install/runtime_staging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/install/testing_game_root.h"
#include "core/install/testing_runtime_profile.h"
#include "core/model/documents/testing_errors.h"
#include "os/fs.h"
#include "tests/support/fault_hook.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

using testing::error_text;
using testing::make_folder_link;
using testing::ScratchRoot;
using testing::TempDir;
using testing::test_runtime_profile;

// The text is the same whether the rule fires in the path check, the root search or the final
// check, so those tests share it.
constexpr const char* kModsGuard =
    "InvalidCatalog: runtime profiles must not install the UE4SS Mods directory";

// Folds success into "ok" so that one table column can hold either outcome.
std::string status_text(const Status& status) {
  return status.ok() ? "ok" : error_text(status.error());
}

TEST(RuntimeLayoutPath, RefusesOnlyAWholeModsFirstComponent) {
  // The rows separate three things: a whole first component "Mods" in any case and with either
  // separator, names that merely begin with it or hold it deeper down, and paths the safe-path
  // rule refuses before the "Mods" test is reached.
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
  // Each name is refused on its own merits: blank, rooted, with a colon, with a leading "." or any
  // "..", with a control character, or altered by Windows. "ue4ss/x /y" shows that a middle
  // component counts too.
  const std::vector<std::string> refused = {
      "",
      " ",
      "../x",
      "/x",
      "\\x",
      "C:x",
      "a:b",
      "./x",
      "a/../b",
      "a\\..\\b",
      "a\tb",
      "a\x7f",
      "a\xc2\x85z",  // a tab, DEL and U+0085
      // Names Windows would open as a device or as another file.
      "COM1",
      "ue4ss/nul.txt",
      "Con",
      "x.",
      "ue4ss/x /y",
  };
  for (const std::string& name : refused) {
    // The error must carry the whole name as it stood in the archive, not only the offending
    // component.
    EXPECT_EQ(status_text(validate_runtime_archive_path(name)), "UnsafePackagePath: " + name)
        << name;
  }
  // "a+b/c&d.txt" marks the difference from the profile rule, which refuses "a+b.dll".
  // "ue4ss/Mods/x.lua" passes because this rule knows nothing of the "Mods" folder.
  const std::vector<std::string> accepted = {
      "a/./b",
      "a//b",
      "ue4ss/Mods/x.lua",
      "readme (1).txt",
      "a+b/c&d.txt",
      "\xd0\xbc\xd0\xbe\xd0\xb4.lua",  // Cyrillic letters
      "dir/",
      "a\xc2\xa0z",  // a no-break space is no control character
  };
  for (const std::string& name : accepted) {
    EXPECT_EQ(status_text(validate_runtime_archive_path(name)), "ok") << name;
  }
}

// Builds a package tree file by file and searches it for a fixed pair of required files, one at
// the top and one in a subfolder, so a folder qualifies only when it holds both.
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
  // A walk would find this complete copy as well; the base must win without being compared with
  // it.
  put("copy/dwmapi.dll");
  put("copy/ue4ss/UE4SS.dll");
  auto root = find();
  ASSERT_TRUE(root.ok()) << format_manager_error(root.error());
  EXPECT_EQ(*root, dir_.path());
}

TEST_F(RuntimeRootTest, FindsTheOneRootBelowAndStopsAtIt) {
  put("X/dwmapi.dll");
  put("X/ue4ss/UE4SS.dll");
  // The inner copy would make a second root if the walk went on below "X", and the search would
  // then fail as ambiguous.
  put("X/inner/dwmapi.dll");
  put("X/inner/ue4ss/UE4SS.dll");
  put("other/readme.txt");
  auto root = find();
  ASSERT_TRUE(root.ok()) << format_manager_error(root.error());
  EXPECT_EQ(*root, dir_.path() / "X");
}

// The same tree grows between the two searches. At first "a" holds one of the two files, which is
// not enough; then "a" is completed and "b" added, which makes two roots.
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
  // The target lies outside "pkg", so the walk can meet it only through the link. It holds no
  // runtime files, which shows that the link itself is refused, whatever is behind it.
  put("target/readme.txt");
  fs::create_directories(dir_.path() / "pkg");
  if (!make_folder_link(dir_.path() / "target", dir_.path() / "pkg" / "link")) {
    // Creating links may need rights the test machine does not grant, so the test is skipped there
    // rather than failed.
    GTEST_SKIP() << "links cannot be made here";
  }
  auto root = find_ue4ss_root(dir_.path() / "pkg", {"dwmapi.dll"});
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(error_text(root.error()),
            "UnsafePackagePath: " + path_text(dir_.path() / "pkg" / "link"));
}

// Stages from package_ into work_. The folder staged() names is not created here, so tests can
// check whether and when the code creates it. A test that needs other paths replaces profile_
// before staging.
class RuntimeStagingTest : public ::testing::Test {
 protected:
  fs::path package() const { return package_.path(); }
  fs::path staged() const { return work_ / "leaf" / "package"; }
  void put(const std::string& relative, std::string_view bytes = "x") {
    ScratchRoot::write(package_.path() / relative, bytes);
  }
  Result<fs::path> stage(const fs::path& source) {
    return stage_runtime_package(source, staged(), profile_);
  }
  TempDir package_;
  TempDir work_;
  RuntimeProfile profile_ = test_runtime_profile();
};

TEST_F(RuntimeStagingTest, CreatesALeafInTheRuntimeStagingRoot) {
  auto leaf = create_runtime_staging_dir(work_.path());
  ASSERT_TRUE(leaf.ok()) << format_manager_error(leaf.error());
  EXPECT_EQ(leaf->parent_path(), work_ / ".vqmodmanager-runtime-staging");
  const std::string name = leaf->filename().string();
  // The part before the first "-" is the process id; the rest differs between calls, which keeps
  // the second leaf apart from the first.
  EXPECT_EQ(name.substr(0, name.find('-')), std::to_string(os::process_id()));
  EXPECT_TRUE(fs::is_directory(*leaf));
  auto second = create_runtime_staging_dir(work_.path());
  ASSERT_TRUE(second.ok());
  EXPECT_NE(*second, *leaf);
}

// The contents differ from file to file ("d", "u", "s"), so a mix-up of sources would show when
// they are read back.
TEST_F(RuntimeStagingTest, FolderPackageStagesOnlyProfiledPaths) {
  put("dwmapi.dll", "d");
  put("ue4ss/UE4SS.dll", "u");
  put("ue4ss/UE4SS-settings.ini", "s");
  put("ue4ss/notes.txt");
  // Not below the root's profiled paths, so never seen: neither its odd
  // name nor the absent optional file is an error.
  put("extras/odd+name.txt");
  auto root = stage(package());
  ASSERT_TRUE(root.ok()) << format_manager_error(root.error());
  // For a folder package the root is the staged folder itself.
  EXPECT_EQ(*root, staged());
  EXPECT_EQ(ScratchRoot::read(staged() / "ue4ss" / "UE4SS.dll"), "u");
  EXPECT_EQ(ScratchRoot::read(staged() / "dwmapi.dll"), "d");
  EXPECT_FALSE(fs::exists(staged() / "ue4ss" / "notes.txt"));
  EXPECT_FALSE(fs::exists(staged() / "ue4ss" / "UE4SS.pdb"));
  EXPECT_FALSE(fs::exists(staged() / "extras"));
  EXPECT_TRUE(check_required_runtime_files(*root, profile_).ok());
}

// "ue4ss/x.dll" is listed before "ue4ss/Scripts", so "ue4ss" exists in the stage when the folder
// is copied.
TEST_F(RuntimeStagingTest, ProfiledFolderNeedsItsParentStagedFirst) {
  put("ue4ss/x.dll");
  put("ue4ss/Scripts/main.lua");
  profile_ = test_runtime_profile({"ue4ss/x.dll", "ue4ss/Scripts"}, {});
  auto root = stage(package());
  ASSERT_TRUE(root.ok()) << format_manager_error(root.error());
  EXPECT_TRUE(fs::exists(staged() / "ue4ss" / "Scripts" / "main.lua"));

  // Without the earlier file, the folder's parent is missing in the stage.
  profile_ = test_runtime_profile({"ue4ss/Scripts"}, {});
  // The first run left "ue4ss" in the stage; without this removal the parent would still be there
  // and the second run would not fail.
  fs::remove_all(staged());
  auto failed = stage(package());
  ASSERT_FALSE(failed.ok());
  ASSERT_TRUE(failed.error().is<err::Io>()) << format_manager_error(failed.error());
  // The error names the missing parent folder, not the folder being copied.
  EXPECT_EQ(failed.error().as<err::Io>()->path, staged() / "ue4ss");
}

TEST_F(RuntimeStagingTest, PackageKindsAndTheModsGuard) {
  // The extension must match as a whole, so "zipx" is not taken for "zip".
  const fs::path zipx = package_ / "runtime.zipx";
  ScratchRoot::write(zipx, "x");
  EXPECT_EQ(error_text(stage(zipx).error()),
            "other: runtime package must be a directory or .zip file: " + path_text(zipx));
  // A missing path fails the stat and gets the same message as a wrong kind of package, although
  // its name ends in ".zip".
  const fs::path missing = package_ / "missing.zip";
  EXPECT_EQ(error_text(stage(missing).error()),
            "other: runtime package must be a directory or .zip file: " + path_text(missing));
  // A folder named like an archive is a folder package.
  const fs::path folder = package_ / "runtime.zip";
  ScratchRoot::write(folder / "dwmapi.dll", "d");
  ScratchRoot::write(folder / "ue4ss" / "UE4SS.dll", "u");
  ScratchRoot::write(folder / "ue4ss" / "UE4SS-settings.ini", "s");
  EXPECT_TRUE(stage(folder).ok());

  // A required "Mods" path fails before the staged folder is created; an
  // optional one at the final check, whether or not the package holds it.
  fs::remove_all(work_ / "leaf");
  // The root search validates the required path before looking for it, and that search precedes
  // the creation of the staged folder.
  profile_ = test_runtime_profile({"Mods/x.lua"}, {});
  EXPECT_EQ(error_text(stage(folder).error()), kModsGuard);
  EXPECT_FALSE(fs::exists(staged()));
  // The required file exists in the folder, so the check gets past the required list and reaches
  // the optional path.
  profile_ = test_runtime_profile({"dwmapi.dll"}, {"mods/y.lua"});
  EXPECT_EQ(status_text(check_required_runtime_files(folder, profile_)), kModsGuard);
}

TEST_F(RuntimeStagingTest, FinalCheckNamesTheMissingRequiredFile) {
  // Calls the check directly on the package folder; staging would have failed earlier, in the root
  // search.
  put("dwmapi.dll");
  EXPECT_EQ(status_text(check_required_runtime_files(package(), profile_)),
            "other: runtime package is missing required file: ue4ss/UE4SS.dll");
}

// A file entry made on Unix with the given mode bits.
testing::TestEntry unix_entry(std::string name, std::string data, uint32_t mode) {
  testing::TestEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entry.method = kZipMethodDeflate;
  entry.flags = kZipFlagUtf8;
  // With the entry marked as made on Unix, the upper half of the external attributes is read as
  // mode bits: 0100644 is a regular file and 0120777 a symbolic link.
  entry.made_by = (3 << 8) | 20;
  entry.external = mode << 16;
  return entry;
}

testing::TestEntry entry(std::string name, std::string data = "x") {
  return unix_entry(std::move(name), std::move(data), 0100644);
}

// Adds archives to the staging fixture. They are written into package_, so extraction into work_
// never meets the archive file itself.
class RuntimeZipStagingTest : public RuntimeStagingTest {
 protected:
  fs::path archive(const std::vector<testing::TestEntry>& entries,
                   const std::string& name = "runtime.zip") {
    testing::TestArchive zip;
    zip.entries = entries;
    const fs::path path = package_ / name;
    ScratchRoot::write(path, testing::build_zip(zip));
    return path;
  }
};

TEST_F(RuntimeZipStagingTest, ExtractsEveryEntryAndReturnsTheTopFolderAsRoot) {
  // The entries cover several rules at once: the shipped "Mods" file is extracted, "a/./b//c.txt"
  // lands at "a/b/c.txt", a name outside the profile rule is accepted, and of two entries named
  // "dup.txt" the later one stays. The upper-case extension must still count as an archive.
  const fs::path zip = archive(
      {entry("X/"), entry("X/dwmapi.dll", "d"), entry("X/ue4ss/UE4SS.dll", "u"),
       entry("X/ue4ss/UE4SS-settings.ini", "s"), entry("X/ue4ss/Mods/shipped.lua"),
       entry("X/a/./b//c.txt", "dots"), entry("X/\xd0\xbc\xd0\xbe\xd0\xb4+.txt", "any script"),
       entry("X/dup.txt", "first"), entry("X/dup.txt", "second")},
      "runtime.ZIP");
  auto root = stage(zip);
  ASSERT_TRUE(root.ok()) << format_manager_error(root.error());
  EXPECT_EQ(*root, staged() / "X");
  EXPECT_EQ(ScratchRoot::read(staged() / "X" / "ue4ss" / "UE4SS.dll"), "u");
  EXPECT_EQ(ScratchRoot::read(staged() / "X" / "a" / "b" / "c.txt"), "dots");
  EXPECT_EQ(ScratchRoot::read(staged() / "X" / "dup.txt"), "second");
  EXPECT_TRUE(fs::exists(staged() / "X" / "ue4ss" / "Mods" / "shipped.lua"));
  EXPECT_TRUE(fs::exists(staged() / "X" / fs::u8path("\xd0\xbc\xd0\xbe\xd0\xb4+.txt")));
}

TEST_F(RuntimeZipStagingTest, RefusesUnsafeEntriesAndLinks) {
  const std::vector<std::string> names = {"../x", "/x",  "\\x",    "C:x",
                                          "a:b",  "./x", "a/../b", "a\tb"};
  for (const std::string& name : names) {
    // Starts each round from an empty stage, so files from the previous name cannot affect the
    // next.
    fs::remove_all(work_ / "leaf");
    // The first entry is harmless, so extraction is already under way when the refused name is
    // met.
    const fs::path zip = archive({entry("dwmapi.dll"), entry(name, "evil")});
    EXPECT_EQ(error_text(stage(zip).error()), "UnsafePackagePath: " + name) << name;
    EXPECT_FALSE(fs::exists(work_ / "x"));
    EXPECT_FALSE(fs::exists(work_ / "leaf" / "b"));
  }
  // A link entry is refused even where nothing profiled lies.
  fs::remove_all(work_ / "leaf");
  const fs::path zip = archive({entry("dwmapi.dll"), unix_entry("docs/link", "/etc", 0120777)});
  EXPECT_EQ(error_text(stage(zip).error()), "UnsafePackagePath: docs/link");
}

TEST_F(RuntimeZipStagingTest, ArchiveFaults) {
  const fs::path broken = package_ / "broken.zip";
  ScratchRoot::write(broken, "this is not an archive");
  // The text is no archive at all, so opening fails and the error names the package rather than a
  // staged file.
  auto result = stage(broken);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is<err::InvalidZip>()) << format_manager_error(result.error());
  EXPECT_EQ(result.error().as<err::InvalidZip>()->path, broken);
  // The staged folder is made before the archive is read.
  EXPECT_TRUE(fs::is_directory(staged()));

  // The stored checksum does not match the data. The entry opens normally and fails while its data
  // is read, so the error is Io with the destination.
  testing::TestEntry bad_crc = entry("ue4ss/UE4SS.dll", "data");
  bad_crc.crc = 1;
  const fs::path corrupt = archive({bad_crc});
  result = stage(corrupt);
  ASSERT_FALSE(result.ok());
  ASSERT_TRUE(result.error().is<err::Io>()) << format_manager_error(result.error());
  EXPECT_EQ(result.error().as<err::Io>()->path, staged() / "ue4ss" / "UE4SS.dll");

  // An archive without entries opens and extracts without error; it is the root search afterwards
  // that refuses it.
  const fs::path empty = archive({});
  EXPECT_EQ(error_text(stage(empty).error()),
            "other: runtime package does not contain the required UE4SS files");

  // A file that cannot be opened is an I/O fault of the package; once open,
  // failing to read its directory is a fault of the archive.
  const fs::path good = archive({entry("dwmapi.dll"), entry("ue4ss/UE4SS.dll")});
  // Limits the injected faults to the archive, so operations on staged files neither fail nor use
  // up the count.
  const auto only_good = [&](const os::Path& path) { return path == good; };
  {
    // The fault is tied to this block; when the block ends, the next stage runs without it.
    testing::FailNth fail(os::FsOp::Open, 1, os::make_io_error(os::IoKind::Other, "no open"),
                          only_good);
    result = stage(good);
  }
  ASSERT_FALSE(result.ok());
  ASSERT_TRUE(result.error().is<err::Io>()) << format_manager_error(result.error());
  EXPECT_EQ(result.error().as<err::Io>()->path, good);
  {
    // Here the open succeeds and the first read of the archive fails, which must change the error
    // kind from Io to InvalidZip while the path stays the same.
    testing::FailNth fail(os::FsOp::ReadFile, 1, os::make_io_error(os::IoKind::Other, "no read"),
                          only_good);
    result = stage(good);
  }
  ASSERT_FALSE(result.ok());
  ASSERT_TRUE(result.error().is<err::InvalidZip>()) << format_manager_error(result.error());
  EXPECT_EQ(result.error().as<err::InvalidZip>()->path, good);
}

}  // namespace
}  // namespace vq
