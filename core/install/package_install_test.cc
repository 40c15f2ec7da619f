/*
 * Exercises installing and uninstalling mods on real folders in temporary directories, checking
 * both the returned error text and the files left under Mods. The usual pattern is to build a
 * package beside the game, take a snapshot, run one operation and compare snapshots, so a stray or
 * missing file shows up even when the result looks right. Failures are injected by hook objects
 * that register themselves with os::set_fault_hook and put the earlier hook back when destroyed,
 * so their scope decides which calls they see. The kill tests first count the hooked calls of a
 * complete run, then repeat the run once per call, ending a child process at that call and letting
 * another command recover in the parent.
 */
#include "core/install/package_install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/install/mods_txt.h"
#include "core/install/staging.h"
#include "core/install/staging_recovery.h"
#include "core/install/testing_game_root.h"
#include "core/install/testing_mod_package.h"
#include "core/model/error_report.h"
#include "core/model/paths.h"
#include "os/crash.h"
#include "os/fs.h"
#include "os/utf.h"
#include "tests/support/fault_hook.h"
#include "tests/support/temp_dir.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using testing::build_zip;
using testing::install_error_text;
using testing::mod_entries;
using testing::package_interferences;
using testing::PackageInterference;
using testing::path_has_component;
using testing::ScratchRoot;
using testing::snapshot;
using testing::TempDir;
using testing::TestArchive;
using testing::TestEntry;
using testing::write_mod_folder;
using testing::write_zip;

// The folder directly under Mods in which an install or uninstall makes its leaf. The helpers
// depend on this literal name: mods_state() drops its key, expect_no_leaf() looks inside it, and
// the hooks recognise a leaf by its parent having this name.
constexpr const char* kStaging = ".vqmodmanager-staging";

// Fails every rename for which `match(from, to)` holds, while it lives.
class FailRenames : public os::FaultHook {
 public:
  explicit FailRenames(std::function<bool(const fs::path&, const fs::path&)> match)
      : match_(std::move(match)) {
    // Registered last, when match_ is already filled, because before() may be called from the
    // moment the hook is set. The earlier hook is remembered so that nested hooks unwind
    // correctly, which needs them to be destroyed in reverse order of creation.
    previous_ = os::set_fault_hook(this);
  }
  ~FailRenames() override { os::set_fault_hook(previous_); }
  // Returning nothing lets the operation go ahead, returning an error makes it fail. The call is
  // not passed on to previous_, so an outer hook sees nothing while this one is set.
  std::optional<os::IoError> before(os::FsOp op, const fs::path& from,
                                    const fs::path& to) override {
    if (op != os::FsOp::Rename || !match_(from, to)) return std::nullopt;
    ++failures_;
    return os::make_io_error(os::IoKind::Other, "injected rename failure");
  }
  int failures() const { return failures_; }

 private:
  std::function<bool(const fs::path&, const fs::path&)> match_;
  os::FaultHook* previous_ = nullptr;
  int failures_ = 0;
};

// No folder, id or version is expected here, so the destination name still comes from the package.
// A test that means to replace Mods/Keep must therefore name its package Keep.
PackageInstallOptions replacing_options() {
  PackageInstallOptions options;
  options.replace_existing = true;
  return options;
}

class PackageInstallTest : public ::testing::Test {
 protected:
  fs::path mods() const { return game_.mods(); }
  const fs::path& root() const { return game_.root(); }
  // Builds a path and creates nothing; the test writes the zip or folder there itself.
  fs::path package(const std::string& name) const { return packages_ / name; }

  // A game install that already holds a mod and a list.
  void seed_game() {
    // Keep is the bystander: with its files and the list in the snapshot, a before and after
    // comparison also proves that an operation on another mod left them alone.
    write_mod_folder(mods() / "Keep", "example.keep");
    ScratchRoot::write(game_.mods_txt(), "Keep : 1\n");
  }
  // The staging root may stay, but never a leaf in it.
  void expect_no_leaf() const {
    // A missing root passes too, because an operation refused early may not have created it and an
    // uninstall takes away the root it made.
    if (!fs::exists(mods() / kStaging)) return;
    EXPECT_TRUE(snapshot(mods() / kStaging).empty()) << "a staging leaf was left behind";
  }
  // Everything under Mods but the (empty) staging root.
  std::map<std::string, std::string> mods_state() const {
    auto tree = snapshot(mods());
    // Only the key of the root itself is dropped. A leaf left inside has a longer key of its own,
    // so it still makes a before and after comparison fail.
    tree.erase(kStaging);
    return tree;
  }
  // The staging root must exist when this is called, since directory_iterator throws on a missing
  // folder.
  std::vector<fs::path> leaves() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(mods() / kStaging)) out.push_back(entry.path());
    return out;
  }

  // packages_ is initialised from packages_dir_ and so must stay declared after it. Packages live
  // in a temporary folder separate from the game, which keeps them out of the snapshots of Mods.
  ScratchRoot game_;
  TempDir packages_dir_;
  fs::path packages_ = packages_dir_.path();
};

// With the prefix "" the archive holds no folder to name the mod after, so "MyMod.zip" gives
// "MyMod". The game root does not exist beforehand: the install has to create the whole chain down
// to Mods.
TEST_F(PackageInstallTest, ZipWithTheManifestAtItsRootTakesTheArchiveStem) {
  write_zip(package("MyMod.zip"), mod_entries("", "example.mod", "2.0.0"));
  const fs::path new_root = root() / "not yet" / "game";
  auto installed = install_local_package(new_root, package("MyMod.zip"), {});
  ASSERT_TRUE(installed.ok()) << install_error_text(installed);

  const fs::path new_mods = new_root / "Quendrix" / "Binaries" / "Win64" / "Mods";
  EXPECT_EQ(installed->id, "example.mod");
  EXPECT_EQ(installed->name, "Name of example.mod");
  EXPECT_EQ(installed->version, "2.0.0");
  EXPECT_EQ(installed->folder, "MyMod");
  EXPECT_EQ(installed->installed_to, new_mods / "MyMod");
  EXPECT_EQ(ScratchRoot::read(new_mods / "MyMod" / "Scripts" / "main.lua"), "print('example.mod')");
  // install-local never writes the list; the staging root stays, empty.
  EXPECT_FALSE(fs::exists(new_mods / "mods.txt"));
  EXPECT_TRUE(fs::is_directory(new_mods / kStaging));
  EXPECT_TRUE(fs::is_empty(new_mods / kStaging));

  const JsonValue json = write_installed_mod_json(*installed);
  // The keys are collected in the order the object yields them, so the comparison pins the order
  // of the members as well as their names.
  std::vector<std::string> keys;
  for (const auto& member : json.as_object()) {
    keys.push_back(member.key);
    EXPECT_TRUE(member.value.is_string()) << member.key;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"folder", "id", "installedTo", "name", "version"}));
  EXPECT_EQ(json.find("installedTo")->as_string(), path_text(new_mods / "MyMod"));
}

// The manifest's own folder names the mod here, not the archive: "Download-v2.zip" holding
// "MyMod/manifest.json" installs as MyMod. The README beside that folder lies outside the mod root
// and must not reach Mods.
TEST_F(PackageInstallTest, ASubfolderManifestInstallsOnlyThatSubfolder) {
  auto entries = mod_entries("MyMod/", "example.mod");
  entries.push_back(TestEntry{.name = "README.txt", .data = "not part of the mod"});
  write_zip(package("Download-v2.zip"), entries);
  auto installed = install_local_package(root(), package("Download-v2.zip"), {});
  ASSERT_TRUE(installed.ok()) << install_error_text(installed);
  EXPECT_EQ(installed->folder, "MyMod");
  // The game was not seeded and no list is written, so the size checked below counts the installed
  // mod and nothing else.
  const auto state = mods_state();
  EXPECT_EQ(state.count("README.txt"), 0u);
  EXPECT_EQ(state.count("MyMod/manifest.json"), 1u);
  EXPECT_EQ(state.size(), 4u);  // MyMod, its manifest, Scripts, main.lua
  expect_no_leaf();
}

// The commit is a rename, so a folder package has to be copied into staging first. Comparing the
// source with its earlier snapshot would catch an install that renamed the user's own folder away.
TEST_F(PackageInstallTest, FolderPackageIsCopiedAndLeftAlone) {
  write_mod_folder(package("Cool Mod"), "example.cool");
  const auto before = snapshot(package("Cool Mod"));
  auto installed = install_local_package(root(), package("Cool Mod"), {});
  ASSERT_TRUE(installed.ok()) << install_error_text(installed);
  EXPECT_EQ(installed->folder, "Cool Mod");
  EXPECT_EQ(snapshot(mods() / "Cool Mod"), before);
  EXPECT_EQ(snapshot(package("Cool Mod")), before);
  expect_no_leaf();
}

TEST_F(PackageInstallTest, AnExistingFolderIsNotReplacedWithoutTheOption) {
  seed_game();
  // The version differs from the one already installed, so a replacement that went ahead would
  // change the manifest text in the snapshot.
  write_mod_folder(package("Keep"), "example.keep", "9.9.9");
  const auto before = mods_state();
  auto installed = install_local_package(root(), package("Keep"), {});
  EXPECT_EQ(install_error_text(installed),
            "InvalidArgument: mod folder already exists: " + path_text(mods() / "Keep"));
  // The error is a plain InvalidArgument, yet the report gives this conflict a code of its own,
  // which callers can tell apart without parsing the text.
  EXPECT_EQ(build_error_report(installed.error()).code, "install-conflict");
  EXPECT_EQ(mods_state(), before);
  expect_no_leaf();
}

// The option to replace covers folders only. A plain file at Mods/MyMod stays where it is even
// though replacing was allowed.
TEST_F(PackageInstallTest, ReplacingADestinationThatIsNotAFolderIsRefused) {
  ScratchRoot::write(mods() / "MyMod", "a file");
  write_zip(package("MyMod.zip"), mod_entries("", "example.mod"));
  const auto before = mods_state();
  EXPECT_EQ(
      install_error_text(install_local_package(root(), package("MyMod.zip"), replacing_options())),
      "InvalidArgument: mod destination is not a directory: " + path_text(mods() / "MyMod"));
  EXPECT_EQ(mods_state(), before);
  expect_no_leaf();
}

TEST_F(PackageInstallTest, FrameworkReplacesTheOldFolderAndIsEnabled) {
  write_mod_folder(mods() / "VelquarraFramework", "velquarra.framework", "0.1.0");
  // This file exists only in the old folder, so its absence afterwards shows that the folder was
  // swapped as a whole and not merged with the new one.
  ScratchRoot::write(mods() / "VelquarraFramework" / "old-only.txt", "old");
  // The list starts with the framework disabled and in another letter case. Entries are matched
  // through mods_txt_folder_matches below, so the test does not depend on which spelling the
  // rewritten list keeps.
  ScratchRoot::write(game_.mods_txt(), "velquarraframework : 0\nOther : 1\n");
  write_zip(package("fw-download.zip"), mod_entries("fw-0.3.0/", "velquarra.framework", "0.3.0"));

  auto installed = install_framework_package(root(), package("fw-download.zip"), std::nullopt);
  ASSERT_TRUE(installed.ok()) << install_error_text(installed);
  EXPECT_EQ(installed->folder, "VelquarraFramework");
  EXPECT_EQ(installed->version, "0.3.0");
  EXPECT_FALSE(fs::exists(mods() / "VelquarraFramework" / "old-only.txt"));
  EXPECT_EQ(mods_state().count("fw-0.3.0"), 0u);
  auto entries = read_mods_txt(root());
  ASSERT_TRUE(entries.ok());
  for (const ModsTxtEntry& entry : *entries) {
    if (mods_txt_folder_matches(entry.folder, "VelquarraFramework")) {
      EXPECT_TRUE(entry.enabled);
    }
  }
  expect_no_leaf();
}

// Both refusals run against a root that does not exist, so a folder created before the hash check
// would be visible at once. A folder package has no digest to compare and is refused outright; 64
// letters "a" have the length of a SHA-256 in hex but match no package here.
TEST_F(PackageInstallTest, FrameworkHashIsCheckedBeforeAnythingIsCreated) {
  const fs::path fresh = root() / "fresh";
  write_mod_folder(package("fw"), "velquarra.framework");
  EXPECT_EQ(
      install_error_text(install_framework_package(fresh, package("fw"), std::string(64, 'a'))),
      "InvalidArgument: sha256 verification requires a file package: " + path_text(package("fw")));
  write_zip(package("fw.zip"), mod_entries("", "velquarra.framework"));
  auto wrong = install_framework_package(fresh, package("fw.zip"), std::string(64, 'a'));
  ASSERT_FALSE(wrong.ok());
  EXPECT_TRUE(wrong.error().is<err::HashMismatch>());
  EXPECT_FALSE(fs::exists(fresh));

  auto digest = sha256_file_hex(package("fw.zip"));
  ASSERT_TRUE(digest.ok());
  // The digest is handed in with its letters in upper case and must still be accepted, so the
  // comparison may not depend on the case of the hex digits.
  std::string upper = *digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto installed = install_framework_package(fresh, package("fw.zip"), upper);
  ASSERT_TRUE(installed.ok()) << install_error_text(installed);
}

// Another program renames a different package over the checked one between
// the hash check and the staging, or writes the checked one in place while
// it is being staged. What is installed is what was hashed: the open file is
// staged, and on Windows neither can happen while it is held; elsewhere the
// file is seen to have changed since it was hashed and nothing is installed.
TEST_F(PackageInstallTest, ThePackageStagedIsTheOneHashed) {
  // One of the two ways in that accept a hash. For install-local the caller checks the hash and
  // hands over the open file; the framework install does both steps itself. Each has to hold on to
  // the hashed file until staging is done.
  struct Install {
    const char* label;
    const char* id;
    const char* folder;
    std::function<Result<InstalledMod>(const fs::path& package, const std::string& sha256)> run;
  };
  const std::vector<Install> installs = {
      {"install-local", "example.mod", "Checked",
       [this](const fs::path& package, const std::string& sha256) -> Result<InstalledMod> {
         // On a mismatch this returns the error before the install starts. Otherwise the open file
         // is moved into the install, so it stays open between the check and the staging; opening
         // the path again would give up that guarantee.
         VQ_TRY_ASSIGN(std::optional<os::File> hashed, check_sha256_option(package, sha256));
         return install_local_package(root(), package, {}, std::move(hashed));
       }},
      {"install-framework", "velquarra.framework", "VelquarraFramework",
       [this](const fs::path& package, const std::string& sha256) {
         return install_framework_package(root(), package, sha256);
       }},
  };
  const fs::path package = packages_ / "Checked.zip";
  const fs::path other = packages_ / "Other.zip";
  const auto interferences = package_interferences(package, other);
  for (const Install& install : installs) {
    for (const PackageInterference& interference : interferences) {
      SCOPED_TRACE(std::string(install.label) + ", " + interference.label);
      // Both archives are written anew for each pass, since the interference of the last pass may
      // have replaced or altered them. They differ only in the last entry, main.lua, so the
      // installed script tells which of the two was used.
      auto good = mod_entries("", install.id);
      good.back().data = "checked";
      auto evil = mod_entries("", install.id);
      evil.back().data = "unchecked";
      write_zip(package, good);
      write_zip(other, evil);
      auto digest = sha256_file_hex(package);
      ASSERT_TRUE(digest.ok());

      bool interfered = false;
      // The interference runs once, just before the first matching operation on a path inside the
      // staging root. Staging starts after the hash has been checked, so this lands between the
      // two, and meddle.ran() below proves that it happened.
      testing::RunOnceBefore meddle(
          interference.op, [](const os::Path& path) { return path_has_component(path, kStaging); },
          [&] { interfered = interference.act(); });
      auto installed = install.run(package, *digest);
      ASSERT_TRUE(meddle.ran());
#ifdef _WIN32
      EXPECT_FALSE(interfered) << "the held package was changed";
      ASSERT_TRUE(installed.ok()) << install_error_text(installed);
      EXPECT_EQ(ScratchRoot::read(installed->installed_to / "Scripts" / "main.lua"), "checked");
      // Neither install runs with replacing allowed by the test's options, so the folder is
      // cleared away for the next pass, which uses the same name.
      fs::remove_all(installed->installed_to);
#else
      EXPECT_TRUE(interfered);
      ASSERT_FALSE(installed.ok());
      EXPECT_EQ(install_error_text(installed), "Io: " + path_text(package));
      EXPECT_EQ(format_manager_error(installed.error()),
                path_text(package) + ": the package changed after its sha256 was checked");
      EXPECT_FALSE(fs::exists(mods() / install.folder));
#endif
      expect_no_leaf();
      // The interference may already have renamed this file away; fs::remove then returns false
      // and does not throw.
      fs::remove(other);
    }
  }
}

TEST_F(PackageInstallTest, BadArchivesLeaveModsAsTheyWere) {
  seed_game();
  const auto before = mods_state();
  std::string truncated = build_zip(TestArchive{.entries = mod_entries("", "example.mod")});
  // A zip keeps its central directory at the end, so cutting the archive in half loses the index
  // and it cannot be opened at all.
  truncated.resize(truncated.size() / 2);

  // When raw is set it is written as the package and the entries are ignored; otherwise extra is
  // added to a valid mod, so that the added entry is the sole reason for the refusal.
  struct Case {
    const char* label;
    std::vector<TestEntry> extra;
    std::string expected;  // the error text, "Io:bad.bin" for an Io on that file
    std::optional<std::string> raw = std::nullopt;
  };
  const std::string zip_error = "InvalidZip: " + path_text(package("Bad.zip"));
  // A bad path is reported with the entry's name as it stands in the archive, a broken or
  // unsupported archive with the path of the zip. The symlink row has an ordinary name: its host
  // byte 3 means Unix, and the mode 0120777 in the upper half of the external attributes marks it
  // as a link.
  const std::vector<Case> cases = {
      {"parent", {{.name = "../evil.txt", .data = "x"}}, "UnsafePackagePath: ../evil.txt"},
      {"absolute", {{.name = "/abs.txt", .data = "x"}}, "UnsafePackagePath: /abs.txt"},
      {"drive", {{.name = "C:/x.txt", .data = "x"}}, "UnsafePackagePath: C:/x.txt"},
      {"backslash",
       {{.name = "a\\..\\..\\evil.txt", .data = "x"}},
       "UnsafePackagePath: a\\..\\..\\evil.txt"},
      {"device", {{.name = "Data/CON.txt", .data = "x"}}, "UnsafePackagePath: Data/CON.txt"},
      {"symlink",
       {{.name = "innocent.txt",
         .data = "target",
         .made_by = (3 << 8) | 20,
         .external = 0120777u << 16}},
       "UnsafePackagePath: innocent.txt"},
      {"crc", {{.name = "Data/bad.bin", .data = "payload", .crc = 0x12345678u}}, "Io:bad.bin"},
      {"encrypted", {{.name = "secret.txt", .data = "x", .flags = kZipFlagEncrypted}}, zip_error},
      {"method", {{.name = "odd.txt", .data = "x", .method = 99}}, zip_error},
      {"name mismatch", {{.name = "a.txt", .data = "x", .local_name = "b.txt"}}, zip_error},
      {"truncated", {}, zip_error, truncated},
  };
  for (const Case& c : cases) {
    auto entries = mod_entries("", "example.mod");
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    ScratchRoot::write(package("Bad.zip"),
                       c.raw ? *c.raw : build_zip(TestArchive{.entries = entries}));
    auto installed = install_local_package(root(), package("Bad.zip"), replacing_options());
    const std::string got = install_error_text(installed);
    // The file with the wrong checksum fails while it is being written in the staging leaf, whose
    // name the test does not know, so only the start and the end of the text are compared.
    if (c.expected == "Io:bad.bin") {
      EXPECT_EQ(got.rfind("Io: ", 0), 0u) << c.label << ": " << got;
      EXPECT_TRUE(got.ends_with("bad.bin")) << c.label << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.label;
    }
    EXPECT_EQ(mods_state(), before) << c.label;
    expect_no_leaf();
    EXPECT_FALSE(fs::exists(mods() / "evil.txt")) << c.label;
    // The folder above Mods is not part of mods_state(), so a "../" entry that landed there needs
    // a check of its own.
    EXPECT_FALSE(fs::exists(mods().parent_path() / "evil.txt")) << c.label;
  }
}

// Hostile packages and a staging root that is a link: each is refused with
// the whole game folder as it was and nothing written where a link points;
// an archive that merely repeats a name, each copy with its own data, still
// installs.
TEST_F(PackageInstallTest, HostilePackagesAndStagingLinksLeaveTheGameAsItWas) {
  using Make = std::function<bool(const ScratchRoot& game, const fs::path& package)>;
  using Expect = std::function<std::string(const ScratchRoot& game, const fs::path& package)>;
  // Make returns false when the platform cannot build the case, which is then skipped with a
  // message. Expect is a function because the error texts contain paths of the game created for
  // that one case.
  struct Case {
    const char* package;  // its name
    Make make;            // false when this system cannot make it
    Expect expected;      // the error text, "ok" for an install that succeeds
  };
  const fs::path outside = packages_ / "outside";
  fs::create_directories(outside);
  const Expect invalid_zip = [](const ScratchRoot&, const fs::path& package) {
    return "InvalidZip: " + path_text(package);
  };
  const std::vector<Case> cases = {
      {"SharedHeader.zip",
       [](const ScratchRoot&, const fs::path& package) {
         // The added entry points its local offset at 0, the header of the first entry, so two
         // names in the index share one stored file. This is refused, unlike the next case, where
         // the repeated name comes with data of its own.
         auto entries = mod_entries("", "example.mod");
         entries.push_back({.name = "Scripts/copy.lua", .data = "x", .local_offset = 0});
         write_zip(package, entries);
         return true;
       },
       invalid_zip},
      {"RepeatedName.zip",
       [](const ScratchRoot&, const fs::path& package) {
         auto entries = mod_entries("", "example.mod");
         entries.push_back({.name = "Scripts/main.lua", .data = "later"});
         write_zip(package, entries);
         return true;
       },
       [](const ScratchRoot&, const fs::path&) { return std::string("ok"); }},
#ifndef _WIN32
      {"WithAFifo",
       [](const ScratchRoot&, const fs::path& package) {
         // A named pipe has no contents to copy, and opening one for reading can block until a
         // writer appears, so it has to be refused by its type. The error names it relative to the
         // package.
         write_mod_folder(package, "example.mod");
         return os::create_fifo(package / "Scripts" / "pipe").ok();
       },
       [](const ScratchRoot&, const fs::path&) {
         return std::string("UnsafePackagePath: Scripts/pipe");
       }},
#endif
      {"StagingLink.zip",
       [&outside](const ScratchRoot& game, const fs::path& package) {
         write_zip(package, mod_entries("", "example.mod"));
         // The loop has already created the staging root as an empty folder; it must go before a
         // link can take its name.
         fs::remove(game.mods() / kStaging);
         return testing::make_folder_link(outside, game.mods() / kStaging);
       },
       [](const ScratchRoot& game, const fs::path&) {
         return "Io: " + path_text(game.mods() / kStaging);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    ScratchRoot game;
    write_mod_folder(game.mods() / "Keep", "example.keep");
    ScratchRoot::write(game.mods_txt(), "Keep : 1\n");
    // The staging root is made in advance because an install may leave it behind even when it
    // refuses the package. Without this the comparison of the whole game folder would fail over
    // that one empty folder.
    fs::create_directories(game.mods() / kStaging);
    const fs::path package = packages_ / c.package;
    if (!c.make(game, package)) {
      std::cout << "cannot be made here, skipped: " << c.package << "\n";
      continue;
    }
    // Taken after make() has run, because the link case changes the game itself and that link
    // belongs to the expected state.
    const auto before = snapshot(game.root());
    const std::string expected = c.expected(game, package);
    auto installed = install_local_package(game.root(), package, {});
    EXPECT_EQ(install_error_text(installed), expected);
    if (installed.ok()) {
      EXPECT_EQ(ScratchRoot::read(game.mods() / installed->folder / "Scripts" / "main.lua"),
                "later");
    } else {
      EXPECT_EQ(snapshot(game.root()), before);
    }
    EXPECT_TRUE(snapshot(outside).empty());
  }
}

// The package holds Scripts/main.lua twice, first with the generated print line and then with
// "later". The contents installed show that entries are applied in archive order, the second
// overwriting the first.
TEST_F(PackageInstallTest, DuplicateEntriesAreNotAnErrorTheLaterOneWins) {
  auto entries = mod_entries("", "example.mod");
  entries.push_back({.name = "Scripts/main.lua", .data = "later"});
  write_zip(package("Dup.zip"), entries);
  auto installed = install_local_package(root(), package("Dup.zip"), {});
  ASSERT_TRUE(installed.ok()) << install_error_text(installed);
  EXPECT_EQ(ScratchRoot::read(mods() / "Dup" / "Scripts" / "main.lua"), "later");
}

TEST_F(PackageInstallTest, FailedCommitRenamePutsThePreviousFolderBack) {
  seed_game();
  // Only the old folder has this file, so finding it afterwards shows that the player's folder
  // itself came back.
  ScratchRoot::write(mods() / "Keep" / "player-notes.txt", "precious");
  const auto before = mods_state();
  write_mod_folder(package("Keep"), "example.keep", "2.0.0");
  // The new mod is moved in from a path with a "package" component. Moving the old folder aside
  // starts in Mods and the restore starts in the backup, so both still work and exactly one rename
  // fails.
  FailRenames fail(
      [](const fs::path& from, const fs::path&) { return path_has_component(from, "package"); });
  auto installed = install_local_package(root(), package("Keep"), replacing_options());
  ASSERT_FALSE(installed.ok());
  const auto* io = installed.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << install_error_text(installed);
  EXPECT_EQ(io->path.filename(), "package");  // the staged mod root
  EXPECT_EQ(fail.failures(), 1);
  EXPECT_EQ(mods_state(), before);
  expect_no_leaf();
}

// With no previous folder there is nothing to restore, and the staged mod must go with its leaf.
// The seeded mod and list show that the rest of Mods is unaffected.
TEST_F(PackageInstallTest, FailedCommitRenameWithoutAPreviousFolderLeavesNothing) {
  seed_game();
  const auto before = mods_state();
  write_zip(package("New.zip"), mod_entries("", "example.new"));
  FailRenames fail(
      [](const fs::path& from, const fs::path&) { return path_has_component(from, "package"); });
  auto installed = install_local_package(root(), package("New.zip"), {});
  EXPECT_EQ(install_error_text(installed).rfind("Io: ", 0), 0u) << install_error_text(installed);
  EXPECT_EQ(mods_state(), before);
  expect_no_leaf();
}

// Fails the first of the two renames, whose target is the leaf's backup/Keep. The error names the
// folder that could not be moved, and the new mod must not be moved in after it.
TEST_F(PackageInstallTest, FailedMoveAsideChangesNothing) {
  seed_game();
  const auto before = mods_state();
  write_mod_folder(package("Keep"), "example.keep", "2.0.0");
  FailRenames fail(
      [](const fs::path&, const fs::path& to) { return to.parent_path().filename() == "backup"; });
  EXPECT_EQ(install_error_text(install_local_package(root(), package("Keep"), replacing_options())),
            "Io: " + path_text(mods() / "Keep"));
  EXPECT_EQ(mods_state(), before);
  expect_no_leaf();
}

TEST_F(PackageInstallTest, FailedRestoreKeepsTheLeafWithTheOnlyCopy) {
  seed_game();
  ScratchRoot::write(mods() / "Keep" / "player-notes.txt", "precious");
  const auto previous = snapshot(mods() / "Keep");
  write_mod_folder(package("Keep"), "example.keep", "2.0.0");
  const fs::path destination = mods() / "Keep";
  auto installed = [&] {
    // Both the move in and the restore have Mods/Keep as their target, so both fail, while the
    // move aside goes to the backup and succeeds. The hook lives only inside this lambda and is
    // gone when the results are examined.
    FailRenames fail([&](const fs::path&, const fs::path& to) { return to == destination; });
    return install_local_package(root(), package("Keep"), replacing_options());
  }();
  ASSERT_FALSE(installed.ok());
  const auto* failed = installed.error().as<err::RollbackFailed>();
  ASSERT_NE(failed, nullptr) << install_error_text(installed);
  EXPECT_EQ(failed->operation, "mod install");
  // The error carries both failures: source is the move that failed first, naming the staged mod,
  // and rollback_error is the restore, naming the backup.
  ASSERT_TRUE(failed->source->is<err::Io>());
  EXPECT_EQ(failed->source->as<err::Io>()->path.filename(), "package");

  // Nothing was deleted: the leaf and its backup hold the previous folder.
  const auto kept = leaves();
  ASSERT_EQ(kept.size(), 1u);
  const fs::path backup = kept.front() / "backup" / "Keep";
  ASSERT_TRUE(failed->rollback_error->is<err::Io>());
  EXPECT_EQ(failed->rollback_error->as<err::Io>()->path, backup);
  // Snapshot keys are relative to the folder given, so the backup can be compared directly with
  // what stood in Mods.
  EXPECT_EQ(snapshot(backup), previous);
  EXPECT_FALSE(fs::exists(destination));
  const ErrorReport report = build_error_report(installed.error());
  EXPECT_EQ(report.code, "rollback-failed");
  // The report must mention the backup's path, since that is where the user will find the only
  // copy of the old folder.
  EXPECT_NE(report.rollback.find(path_text(backup)), std::string::npos) << report.rollback;
}

TEST_F(PackageInstallTest, FailedLeafRemovalIsReportedAfterASuccessfulInstall) {
  write_zip(package("MyMod.zip"), mod_entries("", "example.mod"));
  // Matches the leaf alone: its inner folders have another parent, and the parent of the staging
  // root is Mods. The first matching RemoveDir is thus the removal of the leaf itself, which comes
  // after the commit.
  auto is_leaf = [](const fs::path& path) { return path.parent_path().filename() == kStaging; };
  testing::FailNth fail(os::FsOp::RemoveDir, 1,
                        os::make_io_error(os::IoKind::PermissionDenied, "injected"), is_leaf);
  auto installed = install_local_package(root(), package("MyMod.zip"), {});
  ASSERT_FALSE(installed.ok());
  ASSERT_TRUE(fail.failed_path().has_value());
  EXPECT_EQ(install_error_text(installed), "Io: " + path_text(*fail.failed_path()));
  // The mod is installed all the same.
  EXPECT_TRUE(fs::exists(mods() / "MyMod" / "manifest.json"));
}

// Removes the staging leaf behind the installer's back just as the installer
// removes it, so that its own removal finds it gone.
class LeafRemovedElsewhere : public os::FaultHook {
 public:
  LeafRemovedElsewhere() { previous_ = os::set_fault_hook(this); }
  ~LeafRemovedElsewhere() override { os::set_fault_hook(previous_); }
  std::optional<os::IoError> before(os::FsOp op, const fs::path& path, const fs::path&) override {
    if (op != os::FsOp::RemoveDir || path.parent_path().filename() != kStaging) {
      return std::nullopt;
    }
    std::error_code code;
    // The standard library call does not pass through the os layer, so it cannot enter this hook
    // again, and with an error code it does not throw. Reporting NotFound afterwards gives the
    // installer what a real lost race would.
    fs::remove_all(path, code);
    ++hits_;
    return os::make_io_error(os::IoKind::NotFound, "removed elsewhere");
  }
  int hits() const { return hits_; }

 private:
  os::FaultHook* previous_ = nullptr;
  int hits_ = 0;
};

// The goal of the clean-up is that the leaf is gone, so NotFound counts as success here, whereas
// PermissionDenied in the test above turns the result into an error.
TEST_F(PackageInstallTest, ALeafAlreadyGoneIsNotAFailure) {
  write_zip(package("MyMod.zip"), mod_entries("", "example.mod"));
  LeafRemovedElsewhere gone;
  auto installed = install_local_package(root(), package("MyMod.zip"), {});
  EXPECT_EQ(gone.hits(), 1);
  ASSERT_TRUE(installed.ok()) << install_error_text(installed);
  EXPECT_EQ(installed->folder, "MyMod");
  expect_no_leaf();
}

// Two things go wrong: the existing folder blocks the install, then the leaf cannot be removed.
// The caller must get the first, as it explains why nothing was installed; the last check proves
// that the second really occurred.
TEST_F(PackageInstallTest, AnEarlierFailureWinsOverAFailedLeafRemoval) {
  seed_game();
  write_mod_folder(package("Keep"), "example.keep");
  auto is_leaf = [](const fs::path& path) { return path.parent_path().filename() == kStaging; };
  testing::FailNth fail(os::FsOp::RemoveDir, 1,
                        os::make_io_error(os::IoKind::PermissionDenied, "injected"), is_leaf);
  EXPECT_EQ(install_error_text(install_local_package(root(), package("Keep"), {})),
            "InvalidArgument: mod folder already exists: " + path_text(mods() / "Keep"));
  EXPECT_TRUE(fail.failed_path().has_value());
}

// By the time the backup is deleted the new folder is in place, so a failure there is reported but
// undoes nothing. Only the first removal fails, and the leaf is still cleared at the end, because
// the backup is no longer the only copy worth keeping.
TEST_F(PackageInstallTest, FailedBackupRemovalLeavesTheNewFolderInPlace) {
  seed_game();
  write_mod_folder(package("Keep"), "example.keep", "2.0.0");
  testing::FailNth fail(os::FsOp::RemoveDir, 1, os::make_io_error(os::IoKind::Other, "injected"),
                        [](const fs::path& path) { return path.filename() == "backup"; });
  auto installed = install_local_package(root(), package("Keep"), replacing_options());
  ASSERT_FALSE(installed.ok());
  const auto* io = installed.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << install_error_text(installed);
  EXPECT_EQ(io->path.filename(), "backup");
  auto manifest = load_mod_manifest_from_dir(mods() / "Keep");
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ(manifest->version, "2.0.0");
  expect_no_leaf();
}

TEST_F(PackageInstallTest, FailedEnableKeepsTheCommit) {
  // Writing the list fails because its name is taken by a folder. Enabling comes after the commit,
  // so the install returns an error while the framework stays installed.
  fs::create_directories(game_.mods_txt());  // a folder where the list belongs
  write_zip(package("fw.zip"), mod_entries("", "velquarra.framework"));
  auto installed = install_framework_package(root(), package("fw.zip"), std::nullopt);
  EXPECT_FALSE(installed.ok());
  EXPECT_TRUE(fs::exists(mods() / "VelquarraFramework" / "manifest.json"));
  expect_no_leaf();
}

// The player's values file travels with the mod when its folder is replaced.
TEST_F(PackageInstallTest, ReplacingCarriesTheValuesFileTheNewManifestDeclares) {
  // The old mod keeps its values in config/values.json with mode "b", the package brings mode "a",
  // so the contents tell whose file won. A row with package_values needs new_values as well,
  // because that path becomes the name of the zip entry.
  struct Case {
    const char* name;
    bool old_folder;             // Mods/Lamp exists before the install
    const char* new_values;      // the new manifest's values file, or none
    const char* package_values;  // contents of that file in the package, or none
    const char* expected;        // contents afterwards at the new path, or none
  };
  // The old file is looked up under the path the new manifest declares. In the fourth row that is
  // values.json while the player's file is config/values.json, so nothing is found to carry and
  // the new path stays empty.
  const Case cases[] = {
      {"old file wins over the package's", true, "config/values.json", "{\"mode\": \"a\"}",
       "{\"mode\": \"b\"}"},
      {"old file carried into a package without one", true, "config/values.json", nullptr,
       "{\"mode\": \"b\"}"},
      {"no declaration, nothing carried", true, nullptr, nullptr, nullptr},
      {"another path is not the old file", true, "values.json", nullptr, nullptr},
      {"fresh install keeps the package's file", false, "config/values.json", "{\"mode\": \"a\"}",
       "{\"mode\": \"a\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(mods());
    if (c.old_folder) {
      ScratchRoot::write(
          mods() / "Lamp" / "manifest.json",
          testing::manifest_with_config_text("example.lamp", "1.0.0", "config/values.json"));
      ScratchRoot::write(mods() / "Lamp" / "Scripts" / "main.lua", "old");
      ScratchRoot::write(mods() / "Lamp" / "config" / "values.json", "{\"mode\": \"b\"}");
    }
    std::vector<TestEntry> entries = mod_entries("", "example.lamp", "2.0.0");
    if (c.new_values != nullptr) {
      // The first entry of mod_entries is the manifest; it is exchanged for one that declares a
      // values file.
      entries[0].data = testing::manifest_with_config_text("example.lamp", "2.0.0", c.new_values);
    }
    if (c.package_values != nullptr) {
      entries.push_back(TestEntry{.name = c.new_values, .data = c.package_values});
    }
    write_zip(package("lamp.zip"), entries);

    PackageInstallOptions options = replacing_options();
    options.expected_id = "example.lamp";
    // Without this the folder would be named after the archive, "lamp", instead of replacing
    // Mods/Lamp.
    options.expected_folder = "Lamp";
    auto installed = install_local_package(root(), package("lamp.zip"), options);
    ASSERT_TRUE(installed.ok()) << install_error_text(installed);
    EXPECT_EQ(ScratchRoot::read(mods() / "Lamp" / "Scripts" / "main.lua"), "print('example.lamp')");
    // When the new manifest declares no values file, the old path is checked instead, to show that
    // the player's file was not carried along unasked.
    const fs::path values =
        mods() / "Lamp" / os::path_from_utf8(c.new_values ? c.new_values : "config/values.json");
    if (c.expected == nullptr) {
      EXPECT_FALSE(fs::exists(values));
    } else {
      EXPECT_EQ(ScratchRoot::read(values), c.expected);
    }
    expect_no_leaf();
  }
}

TEST_F(PackageInstallTest, AFailedValuesCopyLeavesTheOldFolderWhole) {
  ScratchRoot::write(mods() / "Lamp" / "manifest.json",
                     testing::manifest_with_config_text("example.lamp", "1.0.0", "values.json"));
  ScratchRoot::write(mods() / "Lamp" / "Scripts" / "main.lua", "old");
  ScratchRoot::write(mods() / "Lamp" / "values.json", "{\"mode\": \"b\"}");
  std::vector<TestEntry> entries = mod_entries("", "example.lamp", "2.0.0");
  entries[0].data = testing::manifest_with_config_text("example.lamp", "2.0.0", "values.json");
  write_zip(package("lamp.zip"), entries);
  const auto before = mods_state();

  PackageInstallOptions options = replacing_options();
  options.expected_id = "example.lamp";
  options.expected_folder = "Lamp";
  // The entries of a zip are written out and not copied, so the first Copy is that of the player's
  // values file, as the path in the expected error confirms. It happens before the commit, so the
  // old folder has not been touched yet.
  testing::FailNth fail(os::FsOp::Copy, 1);
  auto installed = install_local_package(root(), package("lamp.zip"), options);
  EXPECT_EQ(install_error_text(installed), "Io: " + path_text(mods() / "Lamp" / "values.json"));
  EXPECT_EQ(mods_state(), before);
  expect_no_leaf();
}

// The package itself may be a link: its target is installed, but the name comes from the link, so
// real.zip reached through LinkedZip.zip becomes LinkedZip. A link inside a package is another
// matter and is refused in the next test.
TEST_F(PackageInstallTest, PackagesThatAreLinksAreFollowed) {
  write_mod_folder(package("real-folder"), "example.folder");
  write_zip(package("real.zip"), mod_entries("", "example.zip"));
  if (!os::create_symlink(package("real-folder"), package("LinkedFolder"), true).ok() ||
      !os::create_symlink(package("real.zip"), package("LinkedZip.zip"), false).ok()) {
    GTEST_SKIP() << "symbolic links cannot be created here";
  }
  auto folder = install_local_package(root(), package("LinkedFolder"), {});
  ASSERT_TRUE(folder.ok()) << install_error_text(folder);
  EXPECT_EQ(folder->folder, "LinkedFolder");
  // lstat does not follow links, so the type it returns shows whether a link itself was placed in
  // Mods.
  auto info = os::lstat(mods() / "LinkedFolder");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->type, os::EntryType::Directory);  // a copy, not a link

  auto zip = install_local_package(root(), package("LinkedZip.zip"), {});
  ASSERT_TRUE(zip.ok()) << install_error_text(zip);
  EXPECT_EQ(zip->folder, "LinkedZip");
  EXPECT_EQ(zip->id, "example.zip");
  expect_no_leaf();
}

// Following the link would copy a file from outside the package, and keeping it would leave the
// installed mod pointing there. The refusal names the link relative to the package.
TEST_F(PackageInstallTest, AFolderPackageHoldingALinkIsRefused) {
  seed_game();
  const auto before = mods_state();
  write_mod_folder(package("Linky"), "example.linky");
  ScratchRoot::write(packages_ / "outside.txt", "outside");
  if (!os::create_symlink(packages_ / "outside.txt", package("Linky") / "Scripts" / "extra.lua",
                          false)
           .ok()) {
    GTEST_SKIP() << "symbolic links cannot be created here";
  }
  EXPECT_EQ(install_error_text(install_local_package(root(), package("Linky"), {})),
            "UnsafePackagePath: Scripts/extra.lua");
  EXPECT_EQ(mods_state(), before);
  expect_no_leaf();
}

#ifdef _WIN32
TEST_F(PackageInstallTest, AFolderPackageHoldingAJunctionIsRefused) {
  seed_game();
  const auto before = mods_state();
  write_mod_folder(package("Junky"), "example.junky");
  ScratchRoot::write(packages_ / "elsewhere" / "x.txt", "x");
  // A junction is a second kind of folder link on Windows and, unlike a symbolic link, normally
  // needs no special right to create, so it has to be recognised separately.
  if (auto made = os::create_junction(packages_ / "elsewhere", package("Junky") / "Data");
      !made.ok()) {
    GTEST_SKIP() << "junctions cannot be created here: " << os::io_error_text(made.error());
  }
  EXPECT_EQ(install_error_text(install_local_package(root(), package("Junky"), {})),
            "UnsafePackagePath: Data");
  EXPECT_EQ(mods_state(), before);
  expect_no_leaf();
}
#endif

// Covers the three sources of a folder name: the package folder (".hidden"), the archive's stem
// ("mods.txt.zip" gives "mods.txt") and a folder inside the archive ("MODS.TXT"). The list's name
// is refused in any letter case, since a mod folder of that name could take the place of the list.
TEST_F(PackageInstallTest, HiddenAndListNamedDestinationsAreRefused) {
  seed_game();
  const auto before = mods_state();
  write_mod_folder(package(".hidden"), "example.hidden");
  write_zip(package("mods.txt.zip"), mod_entries("", "example.list"));
  write_zip(package("Pack.zip"), mod_entries("MODS.TXT/", "example.list"));
  EXPECT_EQ(install_error_text(install_local_package(root(), package(".hidden"), {})),
            "UnsafePackagePath: .hidden");
  EXPECT_EQ(install_error_text(install_local_package(root(), package("mods.txt.zip"), {})),
            "UnsafePackagePath: mods.txt");
  EXPECT_EQ(install_error_text(install_local_package(root(), package("Pack.zip"), {})),
            "UnsafePackagePath: MODS.TXT");
  EXPECT_EQ(mods_state(), before);
  EXPECT_EQ(ScratchRoot::read(game_.mods_txt()), "Keep : 1\n");
  expect_no_leaf();
}

// The staging leaf lies under Mods, and Mods lies under the game root, so copying either of them
// into the leaf would make the copy take in itself. The refusal has to come before the first file
// is copied.
TEST_F(PackageInstallTest, StagingTheModsFolderItselfIsRefusedBeforeCopying) {
  seed_game();
  write_mod_folder(mods(), "example.mods");  // a manifest at the top of Mods
  const auto before = mods_state();
  for (const fs::path& source : {mods(), root()}) {
    EXPECT_EQ(
        install_error_text(install_local_package(root(), source, {})),
        "InvalidArgument: staging destination is inside package source: " + path_text(source));
    EXPECT_EQ(mods_state(), before);
    expect_no_leaf();
  }
}

TEST_F(PackageInstallTest, EntrypointMissingFailsBeforeTheCommit) {
  // Only the manifest is written, and it names a script that does not exist. The check runs on the
  // staged mod, so a package that cannot start never appears in Mods.
  ScratchRoot::write(package("NoEntry") / "manifest.json",
                     testing::manifest_text("example.noentry", "1.0.0", "Scripts/gone.lua"));
  EXPECT_EQ(install_error_text(install_local_package(root(), package("NoEntry"), {})),
            "InvalidManifest: entrypoint path not found: Scripts/gone.lua");
  EXPECT_FALSE(fs::exists(mods() / "NoEntry"));
  expect_no_leaf();
}

// A game deep under a library folder: every path of the mod is longer than
// the classic 260-character limit of Windows.
TEST_F(PackageInstallTest, AModBeyondTheClassicPathLimitInstallsEnablesAndUninstalls) {
  // Each step adds 41 characters, a separator and 40 letters. A root of 30 characters would take
  // seven steps and end at 317. The single names stay short, so the total length is what gets
  // tested and not the limit on one name.
  fs::path deep = root();
  while (path_text(deep).size() < 300) deep /= std::string(40, 'd');
  const std::string nested = std::string(60, 'n') + "/";
  std::vector<TestEntry> entries = mod_entries("", "example.deep", "1.0.0");
  entries.push_back(TestEntry{.name = nested + "data.bin", .data = "deep data"});
  write_zip(package("DeepMod.zip"), entries);

  auto installed = install_local_package(deep, package("DeepMod.zip"), {});
  ASSERT_TRUE(installed.ok()) << install_error_text(installed);
  const fs::path data = installed->installed_to / std::string(60, 'n') / "data.bin";
  EXPECT_GT(path_text(data).size(), 300u);
  // Reported as given, never in the form the system calls are handed.
  EXPECT_EQ(installed->installed_to, deep / "Quendrix" / "Binaries" / "Win64" / "Mods" / "DeepMod");
  // The deep files are read through the os layer because plain library calls may refuse paths of
  // this length on Windows.
  auto read = os::read_file(data);
  ASSERT_TRUE(read.ok()) << os::io_error_text(read.error());
  EXPECT_EQ(*read, "deep data");

  ASSERT_TRUE(set_installed_mod_enabled(deep, "DeepMod", true).ok());
  auto listed = read_mods_txt(deep);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(*listed, (std::vector<ModsTxtEntry>{{"DeepMod", true}}));

  auto report = uninstall_mod(deep, "DeepMod");
  ASSERT_TRUE(report.ok()) << install_error_text(report);
  auto gone = os::stat(installed->installed_to);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, os::IoKind::NotFound);
  auto list = os::read_file(report->mods_txt);
  ASSERT_TRUE(list.ok());
  // Removing the last entry leaves an empty list file, not a missing one.
  EXPECT_EQ(*list, "");
}

class UninstallTest : public PackageInstallTest {};

TEST_F(UninstallTest, RemovesTheFolderAndItsListLines) {
  seed_game();
  write_mod_folder(mods() / "Gone", "example.gone", "3.1.4");
  // The list names the mod twice, in other letter cases and with opposite states. Both lines have
  // to go, or a stale one would remain for a mod that no longer exists.
  ScratchRoot::write(game_.mods_txt(), "Keep : 1\ngone : 1\nGONE : 0\n");
  auto report = uninstall_mod(root(), "Gone");
  ASSERT_TRUE(report.ok()) << install_error_text(report);
  EXPECT_FALSE(fs::exists(mods() / "Gone"));
  EXPECT_EQ(ScratchRoot::read(game_.mods_txt()), "Keep : 1\n");
  // The id and version come from the mod's manifest, which has to be read before the folder is
  // taken away.
  EXPECT_EQ(report->id, "example.gone");
  EXPECT_EQ(report->version, "3.1.4");
  EXPECT_EQ(report->folder, "Gone");
  EXPECT_EQ(report->removed_from, mods() / "Gone");
  const JsonValue json = write_mod_uninstall_report_json(*report);
  std::vector<std::string> keys;
  for (const auto& member : json.as_object()) keys.push_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"folder", "id", "modsTxt", "name", "removedFrom",
                                            "version"}));
  EXPECT_EQ(json.find("modsTxt")->as_string(), path_text(game_.mods_txt()));
}

TEST_F(UninstallTest, LeavesModsAsItWas) {
  // A staging root this uninstall made goes again; one that was there stays.
  for (const bool root_was_there : {false, true}) {
    write_mod_folder(mods() / "Gone", "example.gone");
    ScratchRoot::write(game_.mods_txt(), "Gone : 1\n");
    if (root_was_there) fs::create_directories(mods() / kStaging);
    ASSERT_TRUE(uninstall_mod(root(), "Gone").ok());
    EXPECT_EQ(fs::exists(mods() / kStaging), root_was_there);
    // The whole of Mods is compared, staging root included, so mods_state() would not do here: it
    // hides the very folder this test is about.
    EXPECT_EQ(snapshot(mods()),
              root_was_there
                  ? (std::map<std::string, std::string>{{kStaging, "<dir>"}, {"mods.txt", ""}})
                  : (std::map<std::string, std::string>{{"mods.txt", ""}}));
  }
}

// A mod folder that is a link (or a junction) to a folder elsewhere: the
// uninstall takes out the link alone, never what it points at.
TEST_F(UninstallTest, ALinkedModFolderGoesAloneItsTargetStays) {
  seed_game();
  const fs::path elsewhere = packages_ / "elsewhere";
  write_mod_folder(elsewhere, "example.linked");
  ScratchRoot::write(elsewhere / "Data" / "file.bin", "payload");
  // Deleting through the link would empty this folder, so its contents are recorded before the
  // uninstall and compared after it.
  const auto target = snapshot(elsewhere);
  if (!testing::make_folder_link(elsewhere, mods() / "Linked")) {
    GTEST_SKIP() << "neither a folder link nor a junction can be made here";
  }
  ScratchRoot::write(game_.mods_txt(), "Keep : 1\nLinked : 1\n");

  auto report = uninstall_mod(root(), "Linked");
  ASSERT_TRUE(report.ok()) << install_error_text(report);
  EXPECT_EQ(report->id, "example.linked");
  // lstat looks at the link itself. With stat, a link left behind whose target had vanished would
  // also be reported as not found.
  auto gone = os::lstat(mods() / "Linked");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, os::IoKind::NotFound);
  EXPECT_EQ(snapshot(elsewhere), target);
  EXPECT_EQ(ScratchRoot::read(game_.mods_txt()), "Keep : 1\n");
  EXPECT_FALSE(fs::exists(mods() / kStaging));
}

// The mod folder is moved out through the staging root: one that is a link
// would carry it wherever the link points, so the uninstall stops first.
TEST_F(UninstallTest, AStagingRootThatIsALinkLeavesTheModInPlace) {
  seed_game();
  write_mod_folder(mods() / "Gone", "example.gone");
  ScratchRoot::write(game_.mods_txt(), "Gone : 1\n");
  const fs::path elsewhere = packages_ / "elsewhere";
  fs::create_directories(elsewhere);
  if (!testing::make_folder_link(elsewhere, mods() / kStaging)) {
    GTEST_SKIP() << "neither a folder link nor a junction can be made here";
  }
  const auto before = mods_state();
  auto report = uninstall_mod(root(), "Gone");
  EXPECT_EQ(install_error_text(report), "Io: " + path_text(mods() / kStaging));
  EXPECT_EQ(mods_state(), before);
  EXPECT_TRUE(snapshot(elsewhere).empty());
}

// Whenever an uninstall stops, the mod is either whole in its place and
// listed, or gone from Mods (what is left of it only in staging); the other
// mods and their lines are untouched.
class UninstallStopTest : public UninstallTest {
 protected:
  // Also run again before each further attempt: a fresh Mods folder.
  void SetUp() override {
    // An earlier attempt may have left a half-finished state or a leaf, so Mods is rebuilt from
    // nothing. The nested Data folder makes the deletion take several calls, which gives a stop
    // the chance to fall in the middle, and the note line shows that unrelated lines of the list
    // survive.
    fs::remove_all(mods());
    seed_game();
    write_mod_folder(mods() / "Gone", "example.gone");
    ScratchRoot::write(mods() / "Gone" / "Data" / "deep" / "file.bin", "payload");
    ScratchRoot::write(game_.mods_txt(), "Keep : 1\nGone : 1\n# note\n");
    whole_ = snapshot(mods() / "Gone");
    keep_ = snapshot(mods() / "Keep");
  }
  // "in place", "gone" or what is wrong.
  std::string outcome() const {
    // Also checks the bystander on every call, whatever the outcome. "gone" is returned without
    // regard to the list, so a caller that cares whether the line has left too must look for it
    // itself, as the kill test does.
    EXPECT_EQ(snapshot(mods() / "Keep"), keep_);
    const std::string list = ScratchRoot::read(game_.mods_txt());
    const bool listed = list.find("Gone : 1") != std::string::npos;
    EXPECT_NE(list.find("Keep : 1\n"), std::string::npos) << list;
    if (!fs::exists(mods() / "Gone")) return "gone";
    if (snapshot(mods() / "Gone") != whole_) return "half removed";
    return listed ? "in place" : "in place but unlisted";
  }

  std::map<std::string, std::string> whole_;
  std::map<std::string, std::string> keep_;
};

TEST_F(UninstallStopTest, AFailureAtAnyStepLeavesTheModWholeOrGone) {
  for (os::FsOp op : {os::FsOp::Stat, os::FsOp::ReadFile, os::FsOp::WriteFile, os::FsOp::CreateDir,
                      os::FsOp::ListDir, os::FsOp::Rename, os::FsOp::RemoveFile,
                      os::FsOp::RemoveDir, os::FsOp::Open}) {
    // Fails the first call of this kind, then the second and so on, until a run finishes with no
    // call failed. If an uninstall makes three renames, the fourth pass fails nothing, is checked
    // as an ordinary run and ends the loop.
    for (int nth = 1;; ++nth) {
      SetUp();
      bool ok;
      bool failed_a_call;
      {
        // The fault ends with this block, so the checks that follow are neither counted nor made
        // to fail by it. That is why the two results are declared outside.
        testing::FailNth fault(op, nth);
        ok = uninstall_mod(root(), "Gone").ok();
        failed_a_call = fault.failed_path().has_value();
      }
      const std::string state = outcome();
      const std::string where = std::string(os::fs_op_name(op)) + " #" + std::to_string(nth);
      // An uninstall can succeed although a call failed, when that failure is one it tolerates;
      // the mod must then be gone and its line removed just the same.
      if (ok) {
        EXPECT_EQ(state, "gone") << where;
        EXPECT_EQ(ScratchRoot::read(game_.mods_txt()), "Keep : 1\n# note\n") << where;
        // Removing the emptied staging root is the one step whose failure
        // is not worth failing a finished uninstall for.
        if (!failed_a_call) {
          EXPECT_FALSE(fs::exists(mods() / kStaging)) << where;
        }
      } else {
        EXPECT_TRUE(state == "in place" || state == "gone") << where << ": " << state;
        // A mod that is back in place leaves nothing in staging.
        if (state == "in place") expect_no_leaf();
      }
      if (!failed_a_call) break;
    }
  }
}

}  // namespace

#ifndef _WIN32
namespace {

using testing::ExitAtCall;

// The changing commands that follow a killed run in the kill tests: each
// first recovers what the killed run left in staging.
struct FollowUp {
  const char* name;
  std::function<Status(const fs::path& root, const fs::path& packages)> run;
};
// The first row calls the recovery itself, while the other two rely on install and uninstall to do
// it. The Spare mod is created while the killed run's leaf is still there, so its uninstall has to
// deal with both.
const FollowUp kFollowUps[] = {
    // What the enable and disable rows do.
    {"enable Keep",
     [](const fs::path& root, const fs::path&) -> Status {
       VQ_TRY(recover_interrupted_mod_changes(root));
       return set_installed_mod_enabled(root, "Keep", true);
     }},
    {"install-local of another mod",
     [](const fs::path& root, const fs::path& packages) -> Status {
       write_mod_folder(packages / "Other", "example.other");
       VQ_TRY(install_local_package(root, packages / "Other", {}));
       return Ok{};
     }},
    {"uninstall of another mod",
     [](const fs::path& root, const fs::path&) -> Status {
       write_mod_folder(root / "Quendrix" / "Binaries" / "Win64" / "Mods" / "Spare",
                        "example.spare");
       VQ_TRY(uninstall_mod(root, "Spare"));
       return Ok{};
     }},
};

using UninstallKillDeathTest = UninstallStopTest;

// Killed at any step, then followed by any changing command, the mod is
// whole in its place and listed (and can be uninstalled again), or gone
// and unlisted; no leaf is left either way.
TEST_F(UninstallKillDeathTest, AKillAtAnyStepThenAnyChangingCommandLeavesTheModWholeOrGone) {
  // In the fast style the child is forked from this process and continues with the same folders.
  // The threadsafe style would start the test program again, and the parent would then look at
  // folders the child never touched.
  GTEST_FLAG_SET(death_test_style, "fast");  // the child works on this fixture's folder
  int total;
  {
    // Calls are numbered from 1, so 0 never matches: this run completes and merely counts how many
    // points there are to be killed at.
    ExitAtCall counter(0);
    ASSERT_TRUE(uninstall_mod(root(), "Gone").ok());
    total = counter.calls();
  }
  // Without a lower bound, a hook that counted nothing would give a loop with no passes and a test
  // that passes without testing.
  ASSERT_GT(total, 5);
  for (int nth = 1; nth <= total; ++nth) {
    SetUp();
    // The child exits inside the uninstall with status 42, so no destructor or clean-up of the
    // installer runs, but what it did on disk remains for the parent. A child that finished
    // normally would fail the expectation.
    EXPECT_EXIT(
        {
          ExitAtCall kill(nth);
          (void)uninstall_mod(root(), "Gone");
        },
        ::testing::ExitedWithCode(42), "");
    // The three commands take turns: call 1 is followed by the install, call 2 by the uninstall of
    // Spare, call 3 by enabling Keep, then it starts over. Each kill point thus meets one command,
    // not all three.
    const FollowUp& follow_up = kFollowUps[nth % std::size(kFollowUps)];
    const std::string where = "killed at call " + std::to_string(nth) + ", then " + follow_up.name;
    fs::remove_all(packages_ / "Other");
    Status followed = follow_up.run(root(), packages_);
    ASSERT_TRUE(followed.ok()) << where << ": " << install_error_text(followed);
    expect_no_leaf();
    const std::string state = outcome();
    // Looks for the bare name, which is stricter than outcome(): a line for a removed mod counts
    // as left over in whatever state it is.
    const bool listed = ScratchRoot::read(game_.mods_txt()).find("Gone") != std::string::npos;
    EXPECT_TRUE(state == "in place" || (state == "gone" && !listed)) << where << ": " << state;
    if (state == "in place") {
      // A mod that was moved back must be an ordinary mod again, so a complete second uninstall
      // has to work on it.
      auto again = uninstall_mod(root(), "Gone");
      EXPECT_TRUE(again.ok()) << where << ": " << install_error_text(again);
      EXPECT_EQ(outcome(), "gone") << where;
    }
  }
}

// A catalog-style replace (expected id, replacing, enabling) of a mod with
// a values file, killed at any step and followed by any changing command:
// the mod folder is whole, the old one or the new one, the player's values
// are kept, the list still enables it, and no leaf is left.
class ReplaceKillDeathTest : public PackageInstallTest {
 protected:
  void SetUp() override {
    fs::remove_all(mods());
    seed_game();
    write_lamp(mods() / "Lamp", "1.0.0", "{\"mode\": \"b\"}");
    ScratchRoot::write(game_.mods_txt(), "Keep : 1\nLamp : 1\n");
    fs::remove_all(package("Lamp"));
    write_lamp(package("Lamp"), "2.0.0", "{\"mode\": \"a\"}");
    old_ = snapshot(mods() / "Lamp");
    new_ = snapshot(package("Lamp"));
    // What a finished replace should leave: the package's files, but with the player's mode "b" in
    // the values file instead of the package's "a".
    new_["config/values.json"] = "{\"mode\": \"b\"}";
  }
  static void write_lamp(const fs::path& dir, const char* version, const char* values) {
    ScratchRoot::write(dir / "manifest.json", testing::manifest_with_config_text(
                                                  "example.lamp", version, "config/values.json"));
    // The script contains the version, so the two mods differ in the code as well as the manifest,
    // and a folder mixing files of both matches neither snapshot.
    ScratchRoot::write(dir / "Scripts" / "main.lua", std::string("print('") + version + "')");
    ScratchRoot::write(dir / "config" / "values.json", values);
  }
  // No folder is given, so the destination is named after the package folder, Lamp. The mod is
  // already listed as enabled, and a kill before the list is written must not lose that.
  Status replace() const {
    PackageInstallOptions options = replacing_options();
    options.expected_id = "example.lamp";
    options.enable_after_install = true;
    VQ_TRY(install_local_package(root(), package("Lamp"), options));
    return Ok{};
  }

  std::map<std::string, std::string> old_;
  std::map<std::string, std::string> new_;
};

TEST_F(ReplaceKillDeathTest, AKillAtAnyStepThenAnyChangingCommandKeepsTheModAndItsValues) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child works on this fixture's folder
  int total;
  {
    ExitAtCall counter(0);
    ASSERT_TRUE(replace().ok());
    total = counter.calls();
  }
  ASSERT_GT(total, 5);
  // Counts the kills after which Mods/Lamp is missing, the moment when the old folder is in the
  // backup and the new one is not in place yet.
  int restored = 0;
  for (int nth = 1; nth <= total; ++nth) {
    SetUp();
    EXPECT_EXIT(
        {
          ExitAtCall kill(nth);
          (void)replace();
        },
        ::testing::ExitedWithCode(42), "");
    // Only a kill between the two renames leaves no folder in place.
    if (!fs::exists(mods() / "Lamp")) ++restored;
    const FollowUp& follow_up = kFollowUps[nth % std::size(kFollowUps)];
    const std::string where = "killed at call " + std::to_string(nth) + ", then " + follow_up.name;
    fs::remove_all(packages_ / "Other");
    Status followed = follow_up.run(root(), packages_);
    ASSERT_TRUE(followed.ok()) << where << ": " << install_error_text(followed);
    const auto lamp = snapshot(mods() / "Lamp");
    // Either version is right, depending on how far the killed run had come, but the folder must
    // match one of them file for file.
    EXPECT_TRUE(lamp == old_ || lamp == new_) << where;
    EXPECT_EQ(ScratchRoot::read(mods() / "Lamp" / "config" / "values.json"), "{\"mode\": \"b\"}")
        << where;
    EXPECT_NE(ScratchRoot::read(game_.mods_txt()).find("Lamp : 1\n"), std::string::npos) << where;
    expect_no_leaf();
  }
  // Those kills are the ones that need the recovery to put a folder back. If none occurred, the
  // loop would have passed without trying the hardest case.
  EXPECT_GT(restored, 0) << "no kill fell between the renames";
}

}  // namespace
#endif

namespace {

TEST_F(UninstallTest, RefusalsAndMissingMods) {
  const std::string refusal =
      "InvalidArgument: VelquarraFramework is managed by repair/update and cannot be "
      "uninstalled as a regular mod.";
  // Refused before the game root is even looked at.
  EXPECT_EQ(install_error_text(uninstall_mod(root() / "nowhere", "velquarraFRAMEWORK")), refusal);
  // The argument must be the name of one folder; with a separator it could reach into a mod or
  // elsewhere.
  EXPECT_EQ(install_error_text(uninstall_mod(root(), "a/b")), "UnsafePackagePath: a/b");
  EXPECT_EQ(install_error_text(uninstall_mod(root(), "Absent")),
            "InvalidArgument: mod is not installed: Absent");

  seed_game();
  // A manifest with nothing but an id does not load. The uninstall needs it for its report, so it
  // gives up before moving the folder or touching the list.
  ScratchRoot::write(mods() / "Keep" / "manifest.json", "{\"id\": \"x\"}");
  const auto before = mods_state();
  auto broken = uninstall_mod(root(), "Keep");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(mods_state(), before);
}

// Comparing names is not enough: a short name or a link under Mods reaches the same folder under a
// different spelling. The refusal therefore has to consider which folder the name leads to.
TEST_F(UninstallTest, TheFrameworkIsRefusedUnderAnyNameThatReachesIt) {
  write_mod_folder(mods() / "VelquarraFramework", "velquarra.framework");
  const std::string refusal =
      "InvalidArgument: VelquarraFramework is managed by repair/update and cannot be "
      "uninstalled as a regular mod.";
  const auto before = mods_state();
  std::vector<std::string> aliases;
#ifdef _WIN32
  aliases.push_back("VELQUA~1");  // the 8.3 short name, when the volume has them
#endif
  if (os::create_symlink(mods() / "VelquarraFramework", mods() / "FwAlias", true).ok()) {
    aliases.push_back("FwAlias");
  }
  if (aliases.empty()) GTEST_SKIP() << "no second name for a folder can be made here";
  int checked = 0;
  for (const std::string& alias : aliases) {
    // Confirms that the alias really leads to the framework here. A volume without short names
    // gives an error or another folder, and that alias is then left out instead of failing the
    // test.
    auto same = os::same_entity(mods() / alias, mods() / "VelquarraFramework");
    if (!same.ok() || !*same) continue;  // this volume has no such name
    ++checked;
    EXPECT_EQ(install_error_text(uninstall_mod(root(), alias)), refusal) << alias;
    EXPECT_TRUE(fs::exists(mods() / "VelquarraFramework" / "manifest.json"));
  }
  if (checked == 0) GTEST_SKIP() << "neither a short name nor a link reaches the folder here";
  auto after = mods_state();
  // The link was made by the test after the first snapshot, so it is taken out before the two are
  // compared.
  after.erase("FwAlias");
  auto expected = before;
  EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace vq
