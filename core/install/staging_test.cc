/*
 * Tests the steps that take a mod package from a folder or zip file to a checked staging folder. A
 * leaf is created under the staging root, the package is extracted or copied into it, its manifest
 * is located, and the entrypoints that manifest lists are checked on disk. Each test builds its
 * own input in a TempDir, so no state passes between tests. Results are mostly compared as text
 * from install_error_text, which gives "ok" on success and otherwise the error kind with its path
 * or message; whole trees are compared through snapshot. Cases that need links skip themselves
 * where the system cannot make them.
 */
#include "core/install/staging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/install/testing_game_root.h"
#include "core/install/testing_mod_package.h"
#include "os/fs.h"
#include "os/process.h"
#include "tests/support/fault_hook.h"
#include "tests/support/temp_dir.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using testing::install_error_text;
using testing::manifest_text;
using testing::ScratchRoot;
using testing::snapshot;
using testing::TempDir;
using testing::TestEntry;
using testing::write_mod_folder;
using testing::write_zip;

// Symbolic links need a privilege on Windows that a test run may lack.
bool make_symlink(const fs::path& target, const fs::path& link, bool directory) {
  // Any failure becomes false, not just a missing privilege, so a test that skips on false also
  // skips when the link fails for another reason.
  return os::create_symlink(target, link, directory).ok();
}

TEST(StagingLeafTest, LeafIsNamedByProcessAndClockInsideTheStagingRoot) {
  TempDir dir;
  // Neither "deep" nor "Mods" exists yet, so the call has to create the whole chain of parents.
  const fs::path mods = dir / "deep" / "Mods";
  auto first = create_mod_staging_dir(mods);
  ASSERT_TRUE(first.ok()) << install_error_text(first);
  auto second = create_mod_staging_dir(mods);
  ASSERT_TRUE(second.ok()) << install_error_text(second);
  // Both calls share one process id, so the clock part alone has to keep the two names apart.
  EXPECT_NE(first->path, second->path);
  EXPECT_EQ(first->path.parent_path(), mods / ".vqmodmanager-staging");

  const std::string name = os::path_to_utf8(first->path.filename());
  // The expected name is process id, dash, nanoseconds: process 4321 could give
  // "4321-1750000000000000000".
  const std::string pid = std::to_string(os::process_id()) + "-";
  // With a start position of 0, rfind can match only at the front, which makes this a prefix test.
  // It is an ASSERT because the substr below relies on the prefix being there.
  ASSERT_EQ(name.rfind(pid, 0), 0u) << name;
  const std::string nanos = name.substr(pid.size());
  ASSERT_FALSE(nanos.empty());
  EXPECT_NE(nanos[0], '0');
  EXPECT_EQ(nanos.find_first_not_of("0123456789"), std::string::npos) << name;
  // Nanoseconds of a present-day clock: more than 1.5e18, 19 digits.
  EXPECT_EQ(nanos.size(), 19u);
}

// A staging root that is a link or junction is refused with its path and a
// message that says so, whatever it points at: a folder, a file, nothing.
TEST(StagingLeafTest, AStagingRootThatIsALinkIsNamedAsOne) {
  TempDir dir;
  const fs::path target = dir / "target";
  const fs::path root = dir / "Mods" / ".vqmodmanager-staging";
  fs::create_directories(root.parent_path());
  // One way of occupying the staging root's place. The closures work on the target and root
  // declared above, so the cases share both paths and depend on the cleanup at the top of the
  // loop.
  struct Case {
    const char* label;
    std::function<bool()> make;  // false when this system cannot make it
  };
  const std::vector<Case> cases = {
      {"a link to a folder",
       [&] {
         fs::create_directories(target);
         return testing::make_folder_link(target, root);
       }},
      {"a dangling link",
       [&] {
         // The folder has to be there while the link is made; removing it afterwards leaves the
         // link pointing at nothing.
         fs::create_directories(target);
         if (!testing::make_folder_link(target, root)) return false;
         fs::remove(target);
         return true;
       }},
      {"a link to a file",
       [&] {
         ScratchRoot::write(target, "x");
         return make_symlink(target, root, false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The target may be a folder left by the previous case, and the last case needs to write a
    // file at that same path. The root goes with remove, not remove_all, since it is a link and
    // only the link itself should go.
    std::error_code ignored;
    fs::remove_all(target, ignored);
    fs::remove(root, ignored);
    // This continues instead of using GTEST_SKIP, which would end the test and lose the remaining
    // cases.
    if (!c.make()) {
      std::cout << "cannot be made here, skipped: " << c.label << "\n";
      continue;
    }
    auto leaf = create_staging_leaf(root);
    ASSERT_FALSE(leaf.ok());
    EXPECT_TRUE(leaf.error().is<err::Io>());
    EXPECT_EQ(format_manager_error(leaf.error()),
              path_text(root) + ": a staging folder must be a real folder, not a link or junction");
    // lstat looks at the link itself, so this shows the refusal did not delete the link or put a
    // real folder in its place.
    auto still = os::lstat(root);
    ASSERT_TRUE(still.ok());
    EXPECT_EQ(still->type, os::EntryType::Link);
    // For the folder case this checks that no leaf was created through the link. For the dangling
    // link and the file, is_directory is false and the check passes by itself.
    EXPECT_FALSE(fs::is_directory(target) && !fs::is_empty(target));
  }
}

TEST(PackageKindTest, FoldersAndZipFilesOnly) {
  TempDir dir;
  for (const char* name :
       {"Pack.ZIP", "pack.Zip", "a.b.zip", "pack.zip7", "pack.tar", ".zip", "pack.", "zip"}) {
    ScratchRoot::write(dir / name, "x");
  }
  // A folder with a zip name: it must come out as Directory, so the entry's type decides before
  // its extension does.
  fs::create_directories(dir / "mods.zip");
  struct Case {
    const char* name;
    std::optional<PackageKind> kind;
  };
  const Case cases[] = {
      {"Pack.ZIP", PackageKind::Zip},
      {"pack.Zip", PackageKind::Zip},
      {"a.b.zip", PackageKind::Zip},
      {"pack.zip7", std::nullopt},
      {"pack.tar", std::nullopt},
      {".zip", std::nullopt},
      {"pack.", std::nullopt},
      {"zip", std::nullopt},
      {"mods.zip", PackageKind::Directory},
      {"missing.zip", std::nullopt},
  };
  // Extensions match in any letter case, and only the last one counts: "a.b.zip" is a zip. ".zip"
  // is all stem with no extension, so it is not. "missing.zip" has the right extension but is no
  // file.
  for (const Case& c : cases) {
    EXPECT_EQ(package_kind(dir / c.name), c.kind) << c.name;
    // Whatever has no kind must also be turned away by stage_mod_package, with the full package
    // path in the message.
    if (!c.kind) {
      const fs::path package = dir / c.name;
      EXPECT_EQ(
          install_error_text(stage_mod_package(package, dir / "out")),
          "InvalidArgument: local package must be a directory or .zip file: " + path_text(package))
          << c.name;
    }
  }
}

TEST(PackageFolderNameTest, FileStemOrFolderName) {
  TempDir dir;
  ScratchRoot::write(dir / "MyMod.beta.zip", "x");
  ScratchRoot::write(dir / ".hiddenzip", "x");
  fs::create_directories(dir / "Cool Mod");
  fs::create_directories(dir / "mods.zip");
  struct Case {
    fs::path path;
    std::string expected;
  };
  const Case cases[] = {
      {dir / "MyMod.beta.zip", "ok:MyMod.beta"},
      {dir / ".hiddenzip", "ok:.hiddenzip"},  // a leading "." is not an extension
      {dir / "Cool Mod", "ok:Cool Mod"},
      {dir / "mods.zip", "ok:mods.zip"},            // a folder keeps its whole name
      {dir / "Cool Mod" / "", "ok:Cool Mod"},       // a trailing separator
      {dir / "not-there.zip", "ok:not-there.zip"},  // not a file: the whole name
      {dir / "Cool Mod" / "..", "InvalidArgument: package path has no usable name"},
      {fs::path("/"), "InvalidArgument: package path has no usable name"},
  };
  for (const Case& c : cases) {
    // The "ok:" prefix lets one string hold either outcome, so a folder name cannot be mistaken
    // for an error text.
    auto name = package_folder_name(c.path);
    EXPECT_EQ(name.ok() ? "ok:" + *name : install_error_text(name), c.expected) << c.path;
  }
  // The stem must pass the folder-name rule.
  ScratchRoot::write(dir / "bad..zip", "x");
  // The extension starts at the last dot, so "bad..zip" splits into "bad." and ".zip". The stem's
  // trailing dot is what gets refused, and the error names the stem, not the file.
  EXPECT_EQ(install_error_text(package_folder_name(dir / "bad..zip")), "UnsafePackagePath: bad.");
}

TEST(StageZipTest, ExtractsEntriesAndLaterDuplicatesWin) {
  TempDir dir;
  auto entries = testing::mod_entries("", "example.mod");
  entries.push_back(TestEntry{.name = "Data/a.txt", .data = "first"});
  // The backslash is a separator here: the entry must land as b.txt inside Data, not as one file
  // with a backslash in its name. It is also the deflated entry, so decompression is covered too.
  entries.push_back(
      TestEntry{.name = "Data\\b.txt", .data = "backslash", .method = kZipMethodDeflate});
  // The trailing slash marks a folder entry, which must be created even though no file lies in it.
  entries.push_back(TestEntry{.name = "Empty/", .data = ""});
  // Made on Unix as a regular file (0100644): not a link.
  entries.push_back(TestEntry{.name = "Data/a.txt",
                              .data = "second",
                              .made_by = (3 << 8) | 20,
                              .external = 0100644u << 16});
  write_zip(dir / "pack.zip", entries);
  ASSERT_TRUE(stage_mod_package(dir / "pack.zip", dir / "out" / "package").ok());
  const auto tree = snapshot(dir / "out" / "package");
  // Data/a.txt is in the archive twice, and the entry stored later replaces the text "first".
  EXPECT_EQ(tree.at("Data/a.txt"), "second");
  EXPECT_EQ(tree.at("Data/b.txt"), "backslash");
  EXPECT_EQ(tree.at("Empty"), "<dir>");
  EXPECT_EQ(tree.at("manifest.json"), manifest_text("example.mod"));
}

TEST(StageZipTest, APackageThatOpensButCannotBeReadIsNotAnArchive) {
  TempDir dir;
  const fs::path package = dir / "pack.zip";
  write_zip(package, testing::mod_entries("", "example.mod"));
  // Limits the injected faults to the package file itself, so file operations on other paths
  // neither fail nor count towards nth.
  auto is_package = [&](const fs::path& path) { return path == package; };
  {
    // A failed open is reported as Io, whereas a failure once the file is open, as in the loop
    // below, is reported as InvalidZip. The block ends this fault before the loop sets its own.
    testing::FailNth fail(os::FsOp::Open, 1, os::make_io_error(os::IoKind::Other, "injected"),
                          is_package);
    EXPECT_EQ(install_error_text(stage_mod_package(package, dir / "a" / "package")),
              "Io: " + path_text(package));
  }
  for (const os::FsOp op : {os::FsOp::Stat, os::FsOp::ReadFile}) {
    // The package's own stat (its kind) comes first; fail the one after it.
    const int nth = op == os::FsOp::Stat ? 2 : 1;
    testing::FailNth fail(op, nth, os::make_io_error(os::IoKind::Other, "injected"), is_package);
    EXPECT_EQ(install_error_text(stage_mod_package(package, dir / "b" / "package")),
              "InvalidZip: " + path_text(package))
        << os::fs_op_name(op);
    // Shows that the injected fault really fired. Without this, an InvalidZip from another cause
    // would pass the test.
    EXPECT_TRUE(fail.failed_path().has_value()) << os::fs_op_name(op);
  }
}

TEST(StageZipTest, UnsafeEntryNamesStopTheExtraction) {
  const char* names[] = {"../evil.txt",  "/abs.txt",       "C:/x.txt",    "a/../b",
                         "a\\..\\b.txt", "readme (1).txt", "sub/NUL.txt", ".\\x.txt"};
  for (const char* name : names) {
    // A fresh folder for each name, so a file left by one case cannot affect the next.
    TempDir dir;
    auto entries = testing::mod_entries("", "example.mod");
    entries.push_back(TestEntry{.name = name, .data = "bad"});
    write_zip(dir / "pack.zip", entries);
    fs::create_directories(dir / "leaf");
    // The error repeats the entry name as stored, so "a\..\b.txt" keeps its backslashes.
    EXPECT_EQ(install_error_text(stage_mod_package(dir / "pack.zip", dir / "leaf" / "package")),
              std::string("UnsafePackagePath: ") + name);
    // Nothing lands beside the destination.
    EXPECT_EQ(snapshot(dir / "leaf").count("evil.txt"), 0u);
    EXPECT_EQ(snapshot(dir.path()).count("evil.txt"), 0u);
  }
}

TEST(CopyPackageTest, CopiesTheTreeAndRefusesADestinationInsideTheSource) {
  TempDir dir;
  write_mod_folder(dir / "src", "example.mod");
  ScratchRoot::write(dir / "src" / "a" / "b" / "deep.txt", "deep");
  ASSERT_TRUE(copy_package_directory(dir / "src", dir / "dst").ok());
  EXPECT_EQ(snapshot(dir / "dst"), snapshot(dir / "src"));

  // None of these destinations exists, so the check has to work on the paths. The "." in the last
  // one must not hide that it lies under src. Copying into the source would otherwise let the copy
  // meet its own output.
  for (const fs::path& destination :
       {dir / "src" / "inner", dir / "src" / "a" / "b" / "c", dir / "src" / "." / "x"}) {
    EXPECT_EQ(
        install_error_text(copy_package_directory(dir / "src", destination)),
        "InvalidArgument: staging destination is inside package source: " + path_text(dir / "src"))
        << destination;
  }
  EXPECT_EQ(
      install_error_text(copy_package_directory(dir / "src", dir / "src")),
      "InvalidArgument: staging destination is inside package source: " + path_text(dir / "src"));
  // The missing parent is not created: the error names "no", the folder that should have held the
  // destination.
  EXPECT_EQ(install_error_text(copy_package_directory(dir / "src", dir / "no" / "parent")),
            "Io: " + path_text(dir / "no"));
  EXPECT_EQ(install_error_text(copy_package_directory(dir / "gone", dir / "x")),
            "Io: " + path_text(dir / "gone"));
}

TEST(CopyPackageTest, NamesOutsideThePackageRuleAreRefusedWithSlashes) {
  TempDir dir;
  write_mod_folder(dir / "src", "example.mod");
  ScratchRoot::write(dir / "src" / "sub" / "readme (1).txt", "x");
  fs::create_directories(dir / "out");
  // The name is given relative to the package root and joined with "/", on Windows too.
  EXPECT_EQ(install_error_text(copy_package_directory(dir / "src", dir / "out" / "p")),
            "UnsafePackagePath: sub/readme (1).txt");
}

TEST(CopyPackageTest, NamesThatAreNotUnicodeAreRefusedWithTheirReplacedText) {
#ifdef _WIN32
  GTEST_SKIP() << "a name that is not valid UTF-16 cannot be made here";
#else
  TempDir dir;
  write_mod_folder(dir / "src", "example.mod");
  std::error_code code;
  fs::create_directories(dir / "src" / "sub", code);
  // The byte 0xFF cannot occur in valid UTF-8. The dot after it also ends the hex escape, which
  // would otherwise take in any hex digits that followed.
  ScratchRoot::write(dir / "src" / "sub" / fs::path(std::string("bad\xff.txt")), "x");
  fs::create_directories(dir / "out");
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. The one bad byte turns into
  // it, so the error text itself stays valid UTF-8.
  EXPECT_EQ(install_error_text(copy_package_directory(dir / "src", dir / "out" / "p")),
            "UnsafePackagePath: sub/bad\xEF\xBF\xBD.txt");
#endif
}

TEST(CopyPackageTest, LinksInsideAPackageAreRefused) {
  TempDir dir;
  ScratchRoot::write(dir / "outside" / "secret.txt", "secret");
  struct Case {
    const char* link;
    fs::path target;
    bool directory;
  };
  const Case cases[] = {
      {"sub/file-link.txt", dir / "outside" / "secret.txt", false},
      {"sub/dir-link", dir / "outside", true},
      {"sub/dangling", dir / "nowhere", false},
  };
  for (const Case& c : cases) {
    // The loop variable is a reference into the array, so the pointer difference is the case
    // index: src-0, src-1, src-2. Iterating by value would break this.
    const fs::path src = dir / ("src-" + std::to_string(&c - cases));
    write_mod_folder(src, "example.mod");
    fs::create_directories(src / "sub");
    if (!make_symlink(c.target, src / c.link, c.directory)) {
      GTEST_SKIP() << "symbolic links cannot be created here";
    }
    const fs::path out = dir / ("out-" + std::to_string(&c - cases));
    fs::create_directories(out);
    EXPECT_EQ(install_error_text(copy_package_directory(src, out / "p")),
              std::string("UnsafePackagePath: ") + c.link);
    // The file link must not be turned into a copy of the file it points to.
    EXPECT_EQ(snapshot(out).count("p/sub/file-link.txt"), 0u);
    EXPECT_EQ(snapshot(dir / "outside").at("secret.txt"), "secret");
  }
}

#ifndef _WIN32
// Opening a FIFO for reading waits for a writer that never comes: a special
// file is refused before it is opened, in a package tree and as a source.
TEST(CopyPackageTest, SpecialFilesAreRefusedUnopened) {
  TempDir dir;
  write_mod_folder(dir / "src", "example.mod");
  fs::create_directories(dir / "src" / "sub");
  // If the copy did open the pipe, this test would hang instead of failing.
  ASSERT_TRUE(os::create_fifo(dir / "src" / "sub" / "pipe").ok());
  EXPECT_EQ(install_error_text(copy_package_directory(dir / "src", dir / "out")),
            "UnsafePackagePath: sub/pipe");
  // As a direct source the pipe is reported by its full path; inside a tree, above, by its path
  // relative to the package.
  EXPECT_EQ(install_error_text(copy_file_or_tree(dir / "src" / "sub" / "pipe", dir / "copy")),
            "UnsafePackagePath: " + path_text(dir / "src" / "sub" / "pipe"));
  EXPECT_FALSE(fs::exists(dir / "copy"));
}
#endif

#ifdef _WIN32
TEST(CopyPackageTest, JunctionsInsideAPackageAreRefused) {
  TempDir dir;
  ScratchRoot::write(dir / "outside" / "secret.txt", "secret");
  write_mod_folder(dir / "src", "example.mod");
  if (auto made = os::create_junction(dir / "outside", dir / "src" / "junction"); !made.ok()) {
    GTEST_SKIP() << "junctions cannot be created here: " << os::io_error_text(made.error());
  }
  fs::create_directories(dir / "out");
  EXPECT_EQ(install_error_text(copy_package_directory(dir / "src", dir / "out" / "p")),
            "UnsafePackagePath: junction");
  // Removing the junction leaves its target alone.
  ASSERT_TRUE(remove_path_if_exists(dir / "src" / "junction").ok());
  EXPECT_EQ(snapshot(dir / "outside").at("secret.txt"), "secret");
  EXPECT_FALSE(*path_exists(dir / "src" / "junction"));
}
#endif

// Runs locate_package_manifest on a package folder that each test fills for itself. "PackName"
// stands for the package's own name, which becomes the folder name when the manifest sits at the
// package root.
class LocateTest : public ::testing::Test {
 protected:
  Result<LocatedManifest> locate(std::optional<std::string> id = std::nullopt,
                                 std::optional<std::string> version = std::nullopt,
                                 std::optional<std::string> folder = std::nullopt) {
    return locate_package_manifest(package(), "PackName", id, version, folder);
  }
  fs::path package() const { return dir_ / "package"; }
  TempDir dir_;
};

TEST_F(LocateTest, WithoutAnIdTheRootWinsThenDirectSubfolders) {
  write_mod_folder(package(), "example.root");
  write_mod_folder(package() / "Sub", "example.sub");
  auto root = locate();
  ASSERT_TRUE(root.ok()) << install_error_text(root);
  EXPECT_EQ(root->manifest.id, "example.root");
  EXPECT_EQ(root->mod_root, package());
  EXPECT_EQ(root->folder, "PackName");

  // Only the manifest goes; the rest of the root mod's files stay. The search then moves on to the
  // direct subfolders.
  ASSERT_TRUE(fs::remove(package() / "manifest.json"));
  auto sub = locate();
  ASSERT_TRUE(sub.ok()) << install_error_text(sub);
  EXPECT_EQ(sub->folder, "Sub");
  EXPECT_EQ(sub->mod_root, package() / "Sub");

  // Without an id nothing tells Sub and Other apart, so the call reports an error and does not
  // pick one.
  write_mod_folder(package() / "Other", "example.other");
  EXPECT_EQ(install_error_text(locate()),
            "InvalidArgument: package contains multiple matching mod manifests");
}

TEST_F(LocateTest, WithoutAnIdDeeperManifestsAreNotFound) {
  write_mod_folder(package() / "a" / "b", "example.deep");
  EXPECT_EQ(install_error_text(locate()),
            "InvalidArgument: package does not contain a mod manifest");
  // With the id the whole tree is searched.
  auto found = locate("example.deep");
  ASSERT_TRUE(found.ok()) << install_error_text(found);
  // The folder name is that of the directory holding the manifest, not of the top folder "a".
  EXPECT_EQ(found->folder, "b");
}

TEST_F(LocateTest, WithAnIdEveryManifestCountsAndMustLoad) {
  write_mod_folder(package() / "Mod", "example.mod", "1.2.0");
  write_mod_folder(package() / "Other", "example.other");
  auto found = locate("example.mod", "1.2.0");
  ASSERT_TRUE(found.ok()) << install_error_text(found);
  EXPECT_EQ(found->folder, "Mod");

  // The build suffix counts in the comparison: "1.2.0" and "1.2.0+build" do not match.
  EXPECT_EQ(install_error_text(locate("example.mod", "1.2.0+build")),
            "InvalidManifest: manifest example.mod version 1.2.0 does not match catalog version "
            "1.2.0+build");
  EXPECT_EQ(install_error_text(locate("example.absent")),
            "InvalidArgument: package does not contain example.absent");

  // A manifest nested inside another mod's folder still counts, so the same id now appears twice.
  write_mod_folder(package() / "Mod" / "copy", "example.mod", "1.2.0");
  EXPECT_EQ(install_error_text(locate("example.mod")),
            "InvalidArgument: package contains multiple matching mod manifests");
  // The copy has to go, or the next check could fail for the duplicate instead of the broken file.
  // remove_all returns how many entries it deleted, so zero would fail the assertion.
  ASSERT_TRUE(fs::remove_all(package() / "Mod" / "copy"));

  // The broken manifest lies outside Mod, yet it fails the search for example.mod: a manifest that
  // does not parse cannot be ruled out as a match.
  ScratchRoot::write(package() / "Broken" / "manifest.json", "{");
  auto broken = locate("example.mod");
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().is<err::InvalidJson>()) << install_error_text(broken);
}

TEST_F(LocateTest, LinkedFoldersAreNotSearchedButLinkedManifestsCount) {
  write_mod_folder(dir_ / "elsewhere" / "Mod", "example.mod");
  fs::create_directories(package());
  if (!make_symlink(dir_ / "elsewhere" / "Mod", package() / "Linked", true)) {
    GTEST_SKIP() << "symbolic links cannot be created here";
  }
  // The linked folder holds the wanted manifest, but neither the search by id nor the one without
  // it goes through the link.
  EXPECT_EQ(install_error_text(locate("example.mod")),
            "InvalidArgument: package does not contain example.mod");
  EXPECT_EQ(install_error_text(locate()),
            "InvalidArgument: package does not contain a mod manifest");
  // A manifest.json that is a link to a file is followed.
  ASSERT_TRUE(make_symlink(dir_ / "elsewhere" / "Mod" / "manifest.json",
                           package() / "manifest.json", false));
  auto found = locate();
  ASSERT_TRUE(found.ok()) << install_error_text(found);
  EXPECT_EQ(found->manifest.id, "example.mod");
}

TEST_F(LocateTest, DestinationFolderNamesThatWouldHideOrBreakTheListAreRefused) {
  write_mod_folder(package() / ".hidden", "example.mod");
  write_mod_folder(package() / "Mods.TXT", "example.other");
  // With no folder argument, the source folder's own name becomes the destination name and has to
  // pass the same rule as a given one.
  EXPECT_EQ(install_error_text(locate("example.mod")), "UnsafePackagePath: .hidden");
  EXPECT_EQ(install_error_text(locate("example.other")), "UnsafePackagePath: Mods.TXT");
  for (const char* folder : {".vqmodmanager-staging", "mods.txt", "MODS.txt", "a/b", "NUL"}) {
    EXPECT_EQ(install_error_text(locate("example.mod", std::nullopt, folder)),
              std::string("UnsafePackagePath: ") + folder);
  }
  // A given name replaces the source folder's name before the check, so a mod that lies in
  // ".hidden" is accepted under another name.
  auto fine = locate("example.mod", std::nullopt, "VelquarraFramework");
  ASSERT_TRUE(fine.ok()) << install_error_text(fine);
  EXPECT_EQ(fine->folder, "VelquarraFramework");
}

TEST(EntrypointsTest, RequiredOnesMustExistOptionalOnesNeedOnlyASafePath) {
  TempDir dir;
  ScratchRoot::write(dir / "Scripts" / "main.lua", "x");
  fs::create_directories(dir / "Paks");
  // Builds a manifest with a single entrypoint and leaves the other fields at their defaults, so
  // the outcome depends on path and optional alone.
  auto manifest_with = [](std::string path, bool optional) {
    ModManifest m;
    m.entrypoints.push_back(ModEntrypoint{EntrypointType::ue4ss_lua, std::move(path), optional});
    return m;
  };
  struct Case {
    std::string path;
    bool optional;
    std::string expected;
  };
  // Optional excuses a missing file but not a bad path: "../outside.lua" is refused although it is
  // optional.
  const Case cases[] = {
      {"Scripts/main.lua", false, "ok"},
      {"Scripts\\main.lua", false, "ok"},
      {"Paks", false, "ok"},  // a folder counts
      {"Scripts/missing.lua", true, "ok"},
      {"Scripts/missing.lua", false,
       "InvalidManifest: entrypoint path not found: Scripts/missing.lua"},
      {"../outside.lua", true, "UnsafePackagePath: ../outside.lua"},
      {"/abs.lua", false, "UnsafePackagePath: /abs.lua"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        install_error_text(check_entrypoints_exist(manifest_with(c.path, c.optional), dir.path())),
        c.expected)
        << c.path;
  }
}

TEST(SharedOperationsTest, PathExistsSeesDanglingLinks) {
  TempDir dir;
  EXPECT_FALSE(*path_exists(dir / "missing"));
  ScratchRoot::write(dir / "file", "x");
  EXPECT_TRUE(*path_exists(dir / "file"));
  if (!make_symlink(dir / "nowhere", dir / "dangling", false)) {
    GTEST_SKIP() << "symbolic links cannot be created here";
  }
  // The link itself counts as something that exists, even with no target. std::filesystem::exists
  // follows links and would say false here.
  EXPECT_TRUE(*path_exists(dir / "dangling"));
}

TEST(SharedOperationsTest, RemovalNeverReachesThroughALink) {
  TempDir dir;
  ScratchRoot::write(dir / "target" / "keep.txt", "keep");
  ScratchRoot::write(dir / "tree" / "a" / "file.txt", "x");
  // Removing what is not there is a success, so callers need no check beforehand.
  EXPECT_TRUE(remove_path_if_exists(dir / "missing").ok());
  // The two links cover two routes: top-link is passed to the removal directly, inner-link is met
  // while a tree is being deleted. Both point at the same folder, so the single check at the end
  // covers both.
  if (!make_symlink(dir / "target", dir / "tree" / "a" / "inner-link", true) ||
      !make_symlink(dir / "target", dir / "top-link", true)) {
    GTEST_SKIP() << "symbolic links cannot be created here";
  }
  ASSERT_TRUE(remove_path_if_exists(dir / "top-link").ok());
  EXPECT_FALSE(*path_exists(dir / "top-link"));
  ASSERT_TRUE(remove_path_if_exists(dir / "tree").ok());
  EXPECT_FALSE(*path_exists(dir / "tree"));
  EXPECT_EQ(snapshot(dir / "target").at("keep.txt"), "keep");
}

TEST(SharedOperationsTest, CopyFileOrTree) {
  TempDir dir;
  ScratchRoot::write(dir / "file.txt", "content");
  // For a single file the missing parents are created. The tree copy further down gets an Io error
  // for a missing parent instead.
  ASSERT_TRUE(copy_file_or_tree(dir / "file.txt", dir / "new" / "parents" / "file.txt").ok());
  EXPECT_EQ(ScratchRoot::read(dir / "new" / "parents" / "file.txt"), "content");
  ScratchRoot::write(dir / "file.txt", "changed");
  // The destination now exists, and its content is replaced without an error.
  ASSERT_TRUE(copy_file_or_tree(dir / "file.txt", dir / "new" / "parents" / "file.txt").ok());
  EXPECT_EQ(ScratchRoot::read(dir / "new" / "parents" / "file.txt"), "changed");

  write_mod_folder(dir / "tree", "example.mod");
  EXPECT_EQ(install_error_text(copy_file_or_tree(dir / "tree", dir / "absent" / "copy")),
            "Io: " + path_text(dir / "absent"));
  ASSERT_TRUE(copy_file_or_tree(dir / "tree", dir / "copy").ok());
  EXPECT_EQ(snapshot(dir / "copy"), snapshot(dir / "tree"));
  EXPECT_EQ(install_error_text(copy_file_or_tree(dir / "missing", dir / "x")),
            "Io: " + path_text(dir / "missing"));

  // The link case comes last because GTEST_SKIP leaves the test, and the checks above should run
  // even where links cannot be made.
  if (!make_symlink(dir / "file.txt", dir / "link.txt", false)) {
    GTEST_SKIP() << "symbolic links cannot be created here";
  }
  // The link is refused although it points to a regular file, so a link source is not followed.
  EXPECT_EQ(install_error_text(copy_file_or_tree(dir / "link.txt", dir / "y")),
            "UnsafePackagePath: " + path_text(dir / "link.txt"));
}

}  // namespace
}  // namespace vq
