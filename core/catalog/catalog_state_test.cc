/*
 * Builds scratch game installs on disk, computes their state against a test catalog and checks
 * what comes out. The fixture's helpers write mod folders, `mods.txt` and runtime files, while
 * each test extends its own copy of the catalog; `state()` or `compute()` then reads both, so
 * setup has to come before the call. A second call reads the disk again, which some tests use to
 * compare before and after a change. The framework status test bypasses the disk with a hand-built
 * index, and the JSON tests at the end use hand-filled structs.
 */
#include "core/catalog/catalog_state.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/catalog/testing_catalog.h"
#include "core/install/testing_mod_package.h"
#include "core/model/documents/testing_errors.h"
#include "os/fs.h"
#include "tests/support/fault_hook.h"

namespace vq {
namespace {

using testing::add_catalog_mod;
using testing::error_text;
using testing::manifest_text;
using testing::test_version;

// The 0.4.2 framework that some tests install meets this. Tests that install a mod without the
// framework leave it unmet, so they check fields other than that mod's status.
const DependencyMap kNeedsFramework = {{"velquarra.framework", ">=0.3.0"}};

// One setting whose default is "high", so a test that reads back "low" knows the value came from
// the values file and not from the default. The file path is relative to the mod's own folder.
ModConfig quality_config() {
  return ModConfig{
      .schema = "vqmods.mod-config.v1",
      .file = "config/settings.json",
      .settings = {ModConfigSetting{
          .id = "quality",
          .label = "Quality",
          .default_value = "high",
          .options = {{.value = "low", .label = "Low"}, {.value = "high", .label = "High"}},
      }},
  };
}

class CatalogStateTest : public ::testing::Test {
 protected:
  // Folder and id are separate arguments because the scan identifies a mod by its manifest's id;
  // tests use this to put one id in two folders or the framework in an unusual one.
  void install(const std::string& folder, std::string_view id, std::string_view version) {
    install_text(folder, manifest_text(id, version));
  }
  // Takes the raw manifest text, so a test can plant one that does not parse or does not validate.
  void install_text(const std::string& folder, std::string_view manifest) {
    testing::ScratchRoot::write(root_.mods() / folder / "manifest.json", manifest);
  }
  void mods_txt(std::string_view text) { testing::ScratchRoot::write(root_.mods_txt(), text); }
  // These are the files the test profile requires. One byte of content is enough, because the
  // state depends on their presence as files.
  void install_runtime() {
    for (const char* name : {"dwmapi.dll", "ue4ss/UE4SS.dll", "ue4ss/UE4SS-settings.ini"}) {
      testing::ScratchRoot::write(root_.win64() / name, "x");
    }
  }
  // Hands back the raw result, for tests that expect a failure. It uses `catalog_` as it stands at
  // the moment of the call.
  Result<CatalogState> compute() { return compute_catalog_state(root_.root(), catalog_); }
  // For tests that expect success. A gtest ASSERT cannot be used in a function that returns a
  // value, so a failure is recorded with EXPECT and the test goes on with an empty state.
  CatalogState state() {
    auto state = compute();
    EXPECT_TRUE(state.ok()) << error_text(state);
    return state.ok() ? std::move(state).value() : CatalogState{};
  }
  // Returns a pointer into `state`, so the caller must keep that object alive; null when no mod
  // has exactly this id.
  static const CatalogModState* find_mod(const CatalogState& state, std::string_view id) {
    for (const CatalogModState& mod : state.mods) {
      if (mod.id == id) return &mod;
    }
    return nullptr;
  }

  // gtest constructs a new fixture object for each test, so neither the folder tree nor catalog
  // changes carry over.
  testing::ScratchRoot root_;
  // Starts with a runtime profile and a framework block at 0.4.2 but no mods, so a test's first
  // added mod is `mods[0]`.
  Catalog catalog_ = testing::test_catalog();
};

// Puts all cases into one catalog and one install, then compares by position, which works because
// the result keeps catalog order.
TEST_F(CatalogStateTest, EveryCatalogModStatus) {
  struct Case {
    const char* id;
    std::optional<const char*> installed;  // version in Mods, none when absent
    // None stands for a catalog mod that offers no latest version; such a mod counts as compatible
    // and never has an update here.
    std::optional<CatalogVersion> latest;
    ModStatus status;
    // Checked apart from the status, since a status that ranks higher can hide an update:
    // other-build.mod has one (1.0.0 against 2.0.0) yet reports the incompatible build.
    bool update_available;
    bool compatible;
  };
  // ghost.mod is neither installed nor in the catalog, so even the "*" requirement stays unmet.
  const DependencyMap needs_ghost = {{"velquarra.framework", ">=0.3.0"}, {"ghost.mod", "*"}};
  // absent.mod is itself one of the cases below: the catalog offers 1.0.0, which meets ">=1.0.0",
  // but no folder holds it.
  const DependencyMap needs_absent = {{"absent.mod", ">=1.0.0"},
                                      {"velquarra.framework", ">=0.3.0"}};
  const std::vector<Case> cases = {
      {"current.mod", "1.0.0", test_version("1.0.0", kNeedsFramework), ModStatus::Installed, false,
       true},
      {"absent.mod", std::nullopt, test_version("1.0.0", kNeedsFramework), ModStatus::NotInstalled,
       false, true},
      {"absent.other-build", std::nullopt, test_version("1.0.0", kNeedsFramework, "99"),
       ModStatus::IncompatibleGameBuild, false, false},
      // Numeric comparison: 1.2.0 is older than 1.10.0.
      {"older.mod", "1.2.0", test_version("1.10.0", kNeedsFramework), ModStatus::UpdateAvailable,
       true, true},
      // The build decides first, even with a missing dependency and an update.
      {"other-build.mod", "1.0.0", test_version("2.0.0", needs_ghost, "99"),
       ModStatus::IncompatibleGameBuild, true, false},
      {"ghost-dep.mod", "1.0.0", test_version("1.0.0", needs_ghost), ModStatus::MissingDependency,
       false, true},
      // A dependency that only the catalog satisfies still counts as missing.
      {"catalog-dep.mod", "1.0.0", test_version("1.0.0", needs_absent),
       ModStatus::MissingDependency, false, true},
      {"no-latest.mod", "1.0.0", std::nullopt, ModStatus::Installed, false, true},
      {"no-latest.absent", std::nullopt, std::nullopt, ModStatus::NotInstalled, false, true},
      // The suffix is cut off: 1.2.0-beta is not older than 1.2.0.
      {"suffix.mod", "1.2.0-beta", test_version("1.2.0", kNeedsFramework), ModStatus::Installed,
       false, true},
  };
  // Without this the cases expecting Installed or UpdateAvailable with a framework dependency
  // would turn into MissingDependency. The framework is reported in its own block, so it adds
  // nothing to `mods` or to the unknown list.
  install("VelquarraFramework", "velquarra.framework", "0.4.2");
  for (const Case& c : cases) {
    add_catalog_mod(catalog_, c.id, c.latest);
    // The "Folder-" prefix keeps the folder name different from the id, so a match has to come
    // from the manifest.
    if (c.installed) install(std::string("Folder-") + c.id, c.id, *c.installed);
  }

  const CatalogState got = state();
  // Stops the test here on a mismatch, because the loop indexes both lists with the same `i`.
  ASSERT_EQ(got.mods.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const CatalogModState& mod = got.mods[i];
    SCOPED_TRACE(c.id);
    EXPECT_EQ(mod.id, c.id);
    EXPECT_EQ(mod.status, c.status);
    EXPECT_EQ(mod.installed, c.installed.has_value());
    EXPECT_EQ(mod.update_available, c.update_available);
    EXPECT_EQ(mod.target_game_build_compatible, c.compatible);
    EXPECT_EQ(mod.folder,
              c.installed ? std::optional(std::string("Folder-") + c.id) : std::nullopt);
    // No `mods.txt` is written in this test, and a folder that no line names counts as disabled.
    EXPECT_FALSE(mod.enabled);
  }
  EXPECT_TRUE(got.unknown_installed_mods.empty());
  EXPECT_TRUE(got.invalid_installed_mods.empty());
}

// Checks each dependency against the installed version and the catalog version separately. The
// requirements are written with the framework first, but the result is expected in id order.
TEST_F(CatalogStateTest, DependencyStatesFollowIdOrderAndBothSides) {
  install("VelquarraFramework", "velquarra.framework", "0.4.2");
  install("Lib", "lib.mod", "1.0.0");
  // Installed 1.0.0 and offered 2.0.0 place the two sides on either side of app.mod's ">=2.0.0":
  // the installed one fails it, the catalog one meets it.
  add_catalog_mod(catalog_, "lib.mod", test_version("2.0.0", kNeedsFramework));
  add_catalog_mod(catalog_, "app.mod",
                  test_version("1.0.0", {{"velquarra.framework", ">=0.5.0"},
                                         {"lib.mod", ">=2.0.0"},
                                         {"odd.mod", "^1.0.0"}}));
  // app.mod itself must be installed, or its status would be NotInstalled whatever its
  // dependencies are.
  install("App", "app.mod", "1.0.0");

  const CatalogState got = state();
  const CatalogModState* app = find_mod(got, "app.mod");
  ASSERT_NE(app, nullptr);
  // A dependency state from its fields in declaration order.
  auto dep = [](std::string id, std::string requirement, bool installed,
                std::optional<std::string> installed_version,
                std::optional<std::string> catalog_version, bool by_installed, bool by_catalog) {
    DependencyState d;
    d.id = std::move(id);
    d.requirement = std::move(requirement);
    d.installed = installed;
    d.installed_version = std::move(installed_version);
    d.catalog_version = std::move(catalog_version);
    d.satisfied_by_installed = by_installed;
    d.satisfied_by_catalog = by_catalog;
    return d;
  };
  // The framework has a catalog version although it is not in the mod list: it comes from the
  // catalog's framework block. With 0.4.2 on both sides, ">=0.5.0" fails twice.
  const std::vector<DependencyState> want = {
      dep("lib.mod", ">=2.0.0", true, "1.0.0", "2.0.0", false, true),
      // A requirement of none of the accepted forms satisfies nothing.
      dep("odd.mod", "^1.0.0", false, std::nullopt, std::nullopt, false, false),
      dep("velquarra.framework", ">=0.5.0", true, "0.4.2", "0.4.2", false, false),
  };
  EXPECT_EQ(app->dependencies, want);
  EXPECT_EQ(app->status, ModStatus::MissingDependency);
}

TEST_F(CatalogStateTest, UnsupportedFrameworkRequirementFailsTheState) {
  // A caret requirement on another mod, as in the test above, just stays unmet; on the framework
  // it ends the whole computation. app.mod is not installed, so the catalog entry alone is enough
  // to cause this. The message shows the requirement without its outer spaces.
  add_catalog_mod(catalog_, "app.mod", test_version("1.0.0", {{"velquarra.framework", " ^0.4 "}}));
  EXPECT_EQ(error_text(compute()), "InvalidCatalog: unsupported dependency requirement: ^0.4");
}

TEST_F(CatalogStateTest, ScanSkipsWhatIsNoModAndReportsBrokenManifests) {
  // Both dot folders hold valid manifests with ids the catalog lacks, so if the scan entered them
  // they would turn up as unknown mods.
  install(".vqmodmanager-staging", "hidden.mod", "1.0.0");
  install(".hidden", "hidden.other", "1.0.0");
  std::filesystem::create_directories(root_.mods() / "NoManifest" / "Scripts");
  // A folder named manifest.json is not a manifest file, so its parent is skipped and not reported
  // as broken.
  std::filesystem::create_directories(root_.mods() / "ManifestFolder" / "manifest.json");
  // A valid manifest lying directly in `Mods` has no mod folder around it and is ignored.
  testing::ScratchRoot::write(root_.mods() / "loose.json", manifest_text("loose.mod"));
  install_text("Broken", "{not json");
  // Well-formed JSON that fails a rule of the manifest itself: it lacks the dependency on the
  // framework.
  install_text("NoFrameworkDep",
               R"({"id": "nodep.mod", "name": "N", "version": "1.0.0", "targetGameBuild": "1",
                   "entrypoints": [{"type": "ue4ss-lua", "path": "main.lua"}]})");
  install_text("UpperId", manifest_text("Upper.Mod"));
  // Written before Alpha although its id sorts after it, so creation order does not match the
  // expected order.
  install("Zeta", "zeta.extra", "3.0.0");
  install("Alpha", "alpha.extra", "1.0.0");
  install("Framework", "velquarra.framework", "0.4.2");
#ifndef _WIN32
  // A name that is not Unicode is left out, not a failure of the listing.
  install(std::string("Bad\xff"), "bad.name", "1.0.0");
#endif
  // Covers two points: a folder with a broken manifest still gets its enabled flag, and "zeta"
  // matches the folder Zeta despite the letter case.
  mods_txt("Broken : 1\nzeta : 1\n");

  const CatalogState got = state();
  ASSERT_EQ(got.invalid_installed_mods.size(), 3u);
  const InvalidInstalledMod& broken = got.invalid_installed_mods[0];
  EXPECT_EQ(broken.folder, "Broken");
  EXPECT_EQ(broken.manifest_path, root_.mods() / "Broken" / "manifest.json");
  EXPECT_TRUE(broken.enabled);
  EXPECT_EQ(broken.status, ModStatus::InvalidInstalledManifest);
  EXPECT_EQ(got.invalid_installed_mods[1].folder, "NoFrameworkDep");
  EXPECT_EQ(got.invalid_installed_mods[1].error,
            "manifest nodep.mod must depend on velquarra.framework");
  // No line in `mods.txt` names this folder, hence false.
  EXPECT_FALSE(got.invalid_installed_mods[1].enabled);
  EXPECT_EQ(got.invalid_installed_mods[2].folder, "UpperId");
  EXPECT_EQ(got.invalid_installed_mods[2].error, "invalid manifest id: Upper.Mod");

  // Sorted by id, the framework never among them.
  const std::vector<UnknownInstalledMod> unknown = {
      {.id = "alpha.extra",
       .name = "Name of alpha.extra",
       .version = "1.0.0",
       .folder = "Alpha",
       .enabled = false},
      {.id = "zeta.extra",
       .name = "Name of zeta.extra",
       .version = "3.0.0",
       .folder = "Zeta",
       .enabled = true},
  };
  EXPECT_EQ(got.unknown_installed_mods, unknown);
  // The framework is found by id, so the reported folder is the one it was found in and not the
  // canonical VelquarraFramework.
  EXPECT_EQ(got.framework.folder, "Framework");
}

// The link's target holds a valid manifest and the catalog lists its id, so following the link
// would show linked.mod as installed.
TEST_F(CatalogStateTest, FolderLinkUnderModsIsSkipped) {
  testing::TempDir outside;
  testing::ScratchRoot::write(outside / "Linked" / "manifest.json", manifest_text("linked.mod"));
  // The link is created inside `Mods`, so that folder has to exist first.
  std::filesystem::create_directories(root_.mods());
  // Creating links can fail, for example for lack of rights on Windows; the test is then skipped,
  // not failed.
  if (!testing::make_folder_link(outside / "Linked", root_.mods() / "Linked")) {
    GTEST_SKIP() << "no folder links on this system";
  }
  add_catalog_mod(catalog_, "linked.mod", test_version("1.0.0", kNeedsFramework));
  const CatalogState got = state();
  EXPECT_FALSE(got.mods[0].installed);
  EXPECT_TRUE(got.unknown_installed_mods.empty());
  EXPECT_TRUE(got.invalid_installed_mods.empty());
}

// Two pairs of folders share an id, one pair known to the catalog and one not, to show that both
// lists treat duplicates alike.
TEST_F(CatalogStateTest, LaterListedFolderOfOneIdWins) {
  install("CopyA", "dup.mod", "1.0.0");
  install("CopyB", "dup.mod", "2.0.0");
  install("OtherA", "dup.extra", "1.0.0");
  install("OtherB", "dup.extra", "1.1.0");
  add_catalog_mod(catalog_, "dup.mod", test_version("2.0.0", kNeedsFramework));
  mods_txt("CopyA : 1\nCopyB : 0\n");

  const CatalogState got = state();
  EXPECT_EQ(got.mods[0].folder, "CopyB");
  EXPECT_EQ(got.mods[0].installed_version, "2.0.0");
  // The flag belongs to the winning folder: CopyB is 0, and the 1 on CopyA's line does not carry
  // over to the shared id.
  EXPECT_FALSE(got.mods[0].enabled);
  ASSERT_EQ(got.unknown_installed_mods.size(), 1u);
  EXPECT_EQ(got.unknown_installed_mods[0].folder, "OtherB");
  // The folder that loses is dropped without a report; a duplicate id does not make a manifest
  // invalid.
  EXPECT_TRUE(got.invalid_installed_mods.empty());
}

TEST_F(CatalogStateTest, EnabledFlagsComeFromTheLastMatchingLine) {
  install("Alpha", "alpha.mod", "1.0.0");
  install("Beta", "beta.mod", "1.0.0");
  add_catalog_mod(catalog_, "alpha.mod", test_version("1.0.0", kNeedsFramework));
  add_catalog_mod(catalog_, "beta.mod", test_version("1.0.0", kNeedsFramework));
  add_catalog_mod(catalog_, "gamma.mod", test_version("1.0.0", kNeedsFramework));
  // Names match without regard to case and the last line decides: Alpha goes 1 then 0 and ends
  // off, Beta goes 0 then 1 and ends on. The CRLF endings must not disturb the flags.
  mods_txt("Alpha : 1\r\nALPHA : 0\r\nbeta : 0\r\nBETA : 1\r\nGamma : 1\r\n");

  const CatalogState got = state();
  EXPECT_FALSE(got.mods[0].enabled);
  EXPECT_TRUE(got.mods[1].enabled);
  EXPECT_FALSE(got.mods[2].enabled);  // not installed, whatever the list says
  // The entry list keeps all five lines, repeated names included; lines collapse to one flag per
  // folder only in the enabled map.
  EXPECT_EQ(got.mods_txt.size(), 5u);
}

// The framework's flag is looked up under the name VelquarraFramework wherever it is installed, so
// a line naming its actual folder has no effect. Unlike a catalog mod, it can read as enabled
// without being installed.
TEST_F(CatalogStateTest, FrameworkEnabledFlagIsTheCanonicalFolderLine) {
  struct Case {
    const char* name;
    const char* folder;  // where the framework is installed, none when absent
    const char* mods_txt;
    bool installed;
    bool enabled;
  };
  const Case cases[] = {
      {"other folder, its own line", "Framework", "Framework : 1\n", true, false},
      {"other folder, canonical line", "Framework", "velquarraframework : 1\n", true, true},
      {"canonical folder disabled", "VelquarraFramework", "VelquarraFramework : 0\n", true, false},
      {"not installed, line enables", nullptr, "VelquarraFramework : 1\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A root per case, so that a framework folder from an earlier case cannot make a later one
    // look installed.
    testing::ScratchRoot root;
    if (c.folder) {
      // 0.4.1 is just below the catalog's 0.4.2, which is why the installed cases expect
      // UpdateAvailable.
      testing::ScratchRoot::write(root.mods() / c.folder / "manifest.json",
                                  manifest_text("velquarra.framework", "0.4.1"));
    }
    testing::ScratchRoot::write(root.mods_txt(), c.mods_txt);
    auto got = compute_catalog_state(root.root(), catalog_);
    ASSERT_TRUE(got.ok()) << error_text(got);
    EXPECT_EQ(got->framework.installed, c.installed);
    EXPECT_EQ(got->framework.enabled, c.enabled);
    // With nothing installed, the folder falls back to the canonical name.
    EXPECT_EQ(got->framework.folder, c.folder ? c.folder : "VelquarraFramework");
    EXPECT_EQ(got->framework.status,
              c.installed ? ModStatus::UpdateAvailable : ModStatus::NotInstalled);
  }
}

TEST_F(CatalogStateTest, FrameworkStatusOrder) {
  struct Case {
    const char* name;
    std::optional<const char*> installed;
    // None means the framework block names no game build, which fits any runtime.
    std::optional<std::string> build;
    ModStatus status;
    bool update;
  };
  const Case cases[] = {
      {"incompatible wins over absent", std::nullopt, "99", ModStatus::IncompatibleGameBuild,
       false},
      {"incompatible wins over update", "0.1.0", "99", ModStatus::IncompatibleGameBuild, true},
      {"no build fits any", "0.4.2", std::nullopt, ModStatus::Installed, false},
      {"absent", std::nullopt, std::string(testing::kTestGameBuild), ModStatus::NotInstalled,
       false},
      {"older", "0.4.1", std::string(testing::kTestGameBuild), ModStatus::UpdateAvailable, true},
      {"unparsable version is no update", "x", std::string(testing::kTestGameBuild),
       ModStatus::Installed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledModIndex installed;
    if (c.installed) {
      // Stands in for a folder scan; the key must be the lower-cased id, because that is how the
      // index is searched.
      InstalledModEntry& entry = installed["velquarra.framework"];
      entry.id = "velquarra.framework";
      entry.version = *c.installed;
      entry.folder = "VelquarraFramework";
    }
    // Edits a copy, so one case's build does not leak into the next through `catalog_`.
    CatalogFramework framework = *catalog_.framework;
    framework.target_game_build = c.build;
    // With no id in the block, the result is expected to report "velquarra.framework" all the
    // same.
    framework.id.reset();
    auto got = compute_framework_state(installed, {}, framework, testing::kTestGameBuild);
    ASSERT_TRUE(got.ok()) << error_text(got);
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(got->update_available, c.update);
    EXPECT_EQ(got->id, "velquarra.framework");
    EXPECT_EQ(got->package_name, "framework-0.4.2.zip");
  }
}

// A root that does not exist is not an error: the missing `Mods` folder and `mods.txt` read as
// empty, and each required runtime file is listed as missing.
TEST_F(CatalogStateTest, MissingGameRootStillYieldsAState) {
  add_catalog_mod(catalog_, "alpha.mod", test_version("1.0.0", kNeedsFramework));
  auto got = compute_catalog_state(root_.root() / "nowhere", catalog_);
  ASSERT_TRUE(got.ok()) << error_text(got);
  EXPECT_TRUE(got->mods_txt.empty());
  EXPECT_EQ(
      got->runtime.missing_required_files,
      (std::vector<std::string>{"dwmapi.dll", "ue4ss/UE4SS.dll", "ue4ss/UE4SS-settings.ini"}));
  EXPECT_EQ(got->runtime.status, ModStatus::NotInstalled);
  EXPECT_EQ(got->runtime.installed_version, std::nullopt);
  EXPECT_EQ(got->framework.status, ModStatus::NotInstalled);
  // alpha.mod's framework dependency is unmet here as well, so this also shows that absence ranks
  // above MissingDependency.
  EXPECT_EQ(got->mods[0].status, ModStatus::NotInstalled);
}

TEST_F(CatalogStateTest, RuntimeRequiredFileThatIsAFolderIsMissing) {
  install_runtime();
  std::filesystem::remove(root_.win64() / "ue4ss" / "UE4SS.dll");
  // Same name, but now a folder: the path exists, yet it must not count as the required file.
  std::filesystem::create_directories(root_.win64() / "ue4ss" / "UE4SS.dll");
  CatalogState got = state();
  EXPECT_EQ(got.runtime.missing_required_files, std::vector<std::string>{"ue4ss/UE4SS.dll"});
  // A single missing file is enough to make the runtime not installed, though the other two are in
  // place.
  EXPECT_FALSE(got.runtime.installed);

  // Removes the empty folder; a file of the same name cannot be written while it is there.
  std::filesystem::remove(root_.win64() / "ue4ss" / "UE4SS.dll");
  testing::ScratchRoot::write(root_.win64() / "ue4ss" / "UE4SS.dll", "x");
  got = state();
  EXPECT_TRUE(got.runtime.installed);
  EXPECT_EQ(got.runtime.status, ModStatus::Installed);
  // The files hold just "x", so this version cannot have been read from them; it comes from the
  // catalog's side once the required files are present.
  EXPECT_EQ(got.runtime.installed_version, "3.0.1");
  EXPECT_EQ(got.runtime.package_name, "UE4SS_v3.0.1.zip");
  EXPECT_EQ(got.runtime.package_size_bytes, 4718592u);
}

TEST_F(CatalogStateTest, ConfigValuesOfInstalledMods) {
  // Both mods share this version and its config; they differ only in whether a folder exists.
  CatalogVersion latest = test_version("1.0.0", kNeedsFramework);
  latest.mod_config = quality_config();
  add_catalog_mod(catalog_, "configured.mod", latest);
  add_catalog_mod(catalog_, "absent.mod", latest);
  install("Configured", "configured.mod", "1.0.0");

  // No values file: the declared defaults.
  CatalogState got = state();
  EXPECT_EQ(got.mods[0].config_values, (std::map<std::string, std::string>{{"quality", "high"}}));
  // A mod that is not installed gets no values, not even defaults, while its config declaration is
  // still passed on.
  EXPECT_TRUE(got.mods[1].config_values.empty());
  EXPECT_EQ(got.mods[1].mod_config, quality_config());

  const auto values = root_.mods() / "Configured" / "config" / "settings.json";
  // "other" is not a declared setting: it is left out of the result, and its non-string value does
  // not cause a failure.
  testing::ScratchRoot::write(values, R"({"quality": "low", "other": 1})");
  got = state();
  EXPECT_EQ(got.mods[0].config_values, (std::map<std::string, std::string>{{"quality", "low"}}));
}

// One mod's bad values file ends the whole computation instead of marking that mod. Broken content
// and a failed read give different error types, both naming the file.
TEST_F(CatalogStateTest, UnreadableValuesFileFailsTheWholeState) {
  CatalogVersion latest = test_version("1.0.0", kNeedsFramework);
  latest.mod_config = quality_config();
  add_catalog_mod(catalog_, "configured.mod", latest);
  install("Configured", "configured.mod", "1.0.0");
  const auto values = root_.mods() / "Configured" / "config" / "settings.json";
  testing::ScratchRoot::write(values, "{\"quality\": ");

  auto got = compute();
  ASSERT_FALSE(got.ok());
  const auto* json = got.error().as<err::InvalidJson>();
  ASSERT_NE(json, nullptr) << format_manager_error(got.error());
  EXPECT_EQ(json->path, values);

  // Valid content now, so the next failure can come only from the injected read error.
  testing::ScratchRoot::write(values, "{}");
  // The path filter confines the fault to the values file; without it the first file read of the
  // computation, whichever that is, would fail instead.
  testing::FailNth fail(os::FsOp::ReadFile, 1, os::make_io_error(os::IoKind::Other, "denied"),
                        [&](const os::Path& p) { return p == values; });
  got = compute();
  ASSERT_FALSE(got.ok());
  const auto* io = got.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << format_manager_error(got.error());
  EXPECT_EQ(io->path, values);
}

TEST_F(CatalogStateTest, FailuresOfTheWholeState) {
  struct Case {
    const char* name;
    // Alters one thing in an otherwise valid catalog, so the expected error has a single cause.
    std::function<void(Catalog&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no runtime", [](Catalog& c) { c.runtime.reset(); },
       "InvalidCatalog: catalog does not contain a pinned runtime profile"},
      {"no framework", [](Catalog& c) { c.framework.reset(); },
       "InvalidCatalog: catalog does not contain framework metadata"},
      {"invalid catalog", [](Catalog& c) { c.schema = "other"; },
       "InvalidCatalog: unsupported catalog schema: other"},
      {"framework URL without a usable file name",
       [](Catalog& c) { c.framework->package_url = "https://mods.example.invalid/files/a!.zip"; },
       "UnsafePackagePath: a!.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new catalog for each case, since a change such as `runtime.reset()` would otherwise still
    // be in force for the next one.
    Catalog catalog = testing::test_catalog();
    c.change(catalog);
    EXPECT_EQ(error_text(compute_catalog_state(root_.root(), catalog)), c.error);
  }
}

TEST_F(CatalogStateTest, ModsListingFailureIsIoOnTheModsFolder) {
  // `Mods` must exist for this test: a missing folder gives an empty scan, not an error.
  install("Alpha", "alpha.mod", "1.0.0");
  // Set after the install is written, so the first directory listing to fail is one made by the
  // computation.
  testing::FailNth fail(os::FsOp::ListDir, 1);
  auto got = compute();
  ASSERT_FALSE(got.ok());
  const auto* io = got.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << format_manager_error(got.error());
  EXPECT_EQ(io->path, root_.mods());
}

// Leaving a key out and printing null mean different things to a reader of the JSON, so both the
// presence of a key and its value are checked.
TEST(CatalogStateJson, OptionalKeysAreLeftOutOrNull) {
  CatalogModState bare;
  bare.id = "a.mod";
  bare.name = "A";
  JsonValue json = write_catalog_mod_state_json(bare);
  EXPECT_EQ(json.find("packageSizeBytes"), nullptr);
  EXPECT_EQ(json.find("modConfig"), nullptr);
  for (const char* key : {"folder", "installedVersion", "catalogVersion"}) {
    ASSERT_NE(json.find(key), nullptr) << key;
    EXPECT_TRUE(json.find(key)->is_null()) << key;
  }
  // Empty collections print as an empty object or array, neither null nor left out.
  EXPECT_EQ(*json.find("configValues"), JsonValue::object());
  EXPECT_EQ(*json.find("dependencies"), JsonValue::array());
  EXPECT_EQ(*json.find("status"), JsonValue("not-installed"));
  // The struct has 14 fields; without the package size and the mod config, 12 keys remain. A new
  // key in the writer has to be counted here.
  EXPECT_EQ(json.size(), 12u);

  CatalogModState full = bare;
  full.package_size_bytes = 7;
  full.mod_config = quality_config();
  full.config_values = {{"quality", "low"}};
  full.status = ModStatus::MissingDependency;
  json = write_catalog_mod_state_json(full);
  EXPECT_EQ(*json.find("packageSizeBytes"), JsonValue(7));
  EXPECT_EQ(*json.find("modConfig"), write_mod_config_json(quality_config()));
  EXPECT_EQ(*json.find("configValues"), JsonValue::object().set("quality", "low"));
  EXPECT_EQ(*json.find("status"), JsonValue("missing-dependency"));

  RuntimeState runtime;
  EXPECT_EQ(write_runtime_state_json(runtime).find("packageSizeBytes"), nullptr);
  EXPECT_TRUE(write_runtime_state_json(runtime).find("installedVersion")->is_null());
  FrameworkState framework;
  framework.package_size_bytes = 3;
  EXPECT_EQ(*write_framework_state_json(framework).find("packageSizeBytes"), JsonValue(3));
  EXPECT_TRUE(write_framework_state_json(framework).find("installedVersion")->is_null());

  // An unknown mod has no status field and so no "status" key, although the enum has a value for
  // it.
  EXPECT_EQ(write_unknown_installed_mod_json({}).find("status"), nullptr);
  // Comes from the struct's default member value, as nothing sets it here.
  EXPECT_EQ(*write_invalid_installed_mod_json({}).find("status"),
            JsonValue("invalid-installed-manifest"));
}

TEST(CatalogStateJson, StatusTexts) {
  // Lists each enumerator by hand. The loop checks just these rows, so a new status needs its own
  // row to be covered.
  const std::pair<ModStatus, const char*> texts[] = {
      {ModStatus::Installed, "installed"},
      {ModStatus::NotInstalled, "not-installed"},
      {ModStatus::UpdateAvailable, "update-available"},
      {ModStatus::IncompatibleGameBuild, "incompatible-game-build"},
      {ModStatus::MissingDependency, "missing-dependency"},
      {ModStatus::InvalidInstalledManifest, "invalid-installed-manifest"},
      {ModStatus::UnknownInstalled, "unknown-installed"},
  };
  for (const auto& [status, text] : texts) EXPECT_EQ(mod_status_text(status), text);
}

}  // namespace
}  // namespace vq
