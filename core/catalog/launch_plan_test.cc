/*
 * Pins what plan_launch reports for a game install, down to the wording and order of its issues
 * and warnings, and the keys of its JSON form. A state comes either from files written under a
 * scratch root and read by compute, or from fields filled in by hand when a test needs
 * combinations that are awkward to produce on disk. That state then goes through plan together
 * with the fixture's catalog. Catalog entries and files have to be in place before compute runs,
 * because the plan works from the state taken at that moment.
 */
#include "core/catalog/launch_plan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/catalog/testing_catalog.h"
#include "core/install/testing_mod_package.h"
#include "core/model/documents/testing_errors.h"
#include "core/model/errors.h"

namespace vq {
namespace {

using testing::add_catalog_mod;
using testing::error_text;
using testing::manifest_text;
using testing::test_version;

using Texts = std::vector<std::string>;

// The framework that write_ready_game installs is 0.4.2, which meets this range, so a mod with
// this requirement raises no dependency issue there.
const DependencyMap kNeedsFramework = {{"velquarra.framework", ">=0.3.0"}};

// A game with its executable, the runtime's required files and the framework
// installed and enabled.
void write_ready_game(const testing::ScratchRoot& root) {
  // The contents are placeholders: the plan looks at whether the executable exists, not at what is
  // in it.
  testing::ScratchRoot::write(root.win64() / "Quendrix-Win64-Shipping.exe", "exe");
  // These are the same three names that MissingGameRootIsNotAnError expects as missing required
  // files. Dropping one would add a blocking issue to the tests that start from a ready game.
  for (const char* name : {"dwmapi.dll", "ue4ss/UE4SS.dll", "ue4ss/UE4SS-settings.ini"}) {
    testing::ScratchRoot::write(root.win64() / name, "x");
  }
  // No mods.txt is written here. A test that depends on the enabled flag writes its own lines or
  // sets the flag in the state.
  testing::ScratchRoot::write(root.mods() / "VelquarraFramework" / "manifest.json",
                              manifest_text("velquarra.framework", "0.4.2"));
}

// Status and enabled are independent, so a test can pair a blocking status with a disabled mod.
// The version fields stay unset, so a mod with an update must have them filled in by the caller.
CatalogModState mod_state(std::string id, ModStatus status, bool enabled) {
  CatalogModState mod;
  mod.id = std::move(id);
  mod.name = "Mod";
  mod.installed = true;
  mod.enabled = enabled;
  mod.status = status;
  return mod;
}

// Keeps the order of the list, so comparing ids checks both which mods were picked and how they
// are sorted.
std::vector<std::string> ids_of(const std::vector<CatalogModState>& mods) {
  std::vector<std::string> ids;
  for (const CatalogModState& mod : mods) ids.push_back(mod.id);
  return ids;
}

// GoogleTest builds a new fixture object for each test, so mods added to catalog_ in one test do
// not reach the next.
class LaunchPlanTest : public ::testing::Test {
 protected:
  // ASSERT macros need a function returning void, so a failure is recorded with EXPECT and an
  // empty state is returned, which lets the test run on without reading a value that is not there.
  CatalogState compute(const std::filesystem::path& root) {
    auto state = compute_catalog_state(root, catalog_);
    EXPECT_TRUE(state.ok()) << error_text(state);
    return state.ok() ? std::move(state).value() : CatalogState{};
  }
  // Passes the same catalog_ that compute used, as plan_launch requires. On failure the default
  // plan comes back, with ready false.
  LaunchPlan plan(const CatalogState& state) {
    auto plan = plan_launch(state, catalog_);
    EXPECT_TRUE(plan.ok()) << error_text(plan);
    return plan.ok() ? std::move(plan).value() : LaunchPlan{};
  }

  testing::ScratchRoot root_;
  Catalog catalog_ = testing::test_catalog();
};

// Mixes in mods that must not disturb a ready result: one with an unmet dependency and one outside
// the catalog, both switched off, and a catalog mod that has no folder.
TEST_F(LaunchPlanTest, ReadyWhenEverythingIsInPlace) {
  write_ready_game(root_);
  add_catalog_mod(catalog_, "alpha.mod", test_version("1.0.0", kNeedsFramework));
  add_catalog_mod(catalog_, "broken-deps.mod",
                  test_version("1.0.0", {{"ghost.mod", "*"}, {"velquarra.framework", "*"}}));
  add_catalog_mod(catalog_, "absent.mod", test_version("1.0.0", kNeedsFramework));
  testing::write_mod_folder(root_.mods() / "Alpha", "alpha.mod");
  testing::write_mod_folder(root_.mods() / "BrokenDeps", "broken-deps.mod");
  testing::write_mod_folder(root_.mods() / "Outside", "outside.mod");
  // The zeros matter: switched on, BrokenDeps would be a blocking issue for ghost.mod and Outside
  // would be a warning.
  testing::ScratchRoot::write(root_.mods_txt(),
                              "VelquarraFramework : 1\nAlpha : 1\nBrokenDeps : 0\nOutside : 0\n");

  const CatalogState state = compute(root_.root());
  const LaunchPlan got = plan(state);
  EXPECT_TRUE(got.ready);
  EXPECT_EQ(got.blocking_issues, Texts{});
  EXPECT_EQ(got.warnings, Texts{});
  EXPECT_EQ(got.schema, "vqmodmanager.launch-readiness.v1");
  EXPECT_EQ(got.executable, root_.win64() / "Quendrix-Win64-Shipping.exe");
  // The framework is enabled too but is not listed among the mods; it is reported in its own
  // field.
  EXPECT_EQ(ids_of(got.enabled_catalog_mods), Texts{"alpha.mod"});
  EXPECT_TRUE(got.enabled_unknown_mods.empty());
  EXPECT_EQ(got.runtime, state.runtime);
  EXPECT_EQ(got.framework, state.framework);
}

TEST_F(LaunchPlanTest, EveryBlockingIssueAndWarningInOrder) {
  // Filled in by hand so that one plan meets all of these problems at once. Nothing is created
  // under the scratch root, so the three path checks fail as well.
  CatalogState state;
  state.catalog_schema = "vqmods.catalog.v1";
  state.catalog_generated_at = "2024-06-01T12:00:00Z";
  state.game.root = root_.root() / "missing";
  // Differs from the usual Quendrix/Binaries/Win64, so the expected paths show that the plan takes
  // the folder from the state's layout instead of building it from the root.
  state.game.win64_dir = state.game.root / "Win64";
  // Two names, although no runtime file exists under this root: the plan repeats the state's list
  // and does not look for the files itself.
  state.runtime.missing_required_files = {"dwmapi.dll", "ue4ss/UE4SS.dll"};
  state.framework.installed = true;
  state.framework.enabled = false;
  state.framework.target_game_build_compatible = false;
  state.framework.update_available = true;
  state.framework.installed_version = "0.4.1";
  state.framework.catalog_version = "0.4.2";
  CatalogModState update = mod_state("update.mod", ModStatus::UpdateAvailable, true);
  update.installed_version = "1.0.0";
  update.catalog_version = "1.1.0";
  // The two incompatible builds stand on either side of the missing dependency, so the expected
  // issues show catalog order, not grouping by status. The two disabled mods have the same bad
  // statuses and must add nothing.
  state.mods = {
      mod_state("first-build.mod", ModStatus::IncompatibleGameBuild, true),
      mod_state("deps.mod", ModStatus::MissingDependency, true),
      update,
      mod_state("disabled-deps.mod", ModStatus::MissingDependency, false),
      mod_state("disabled-build.mod", ModStatus::IncompatibleGameBuild, false),
      mod_state("current.mod", ModStatus::Installed, true),
      mod_state("second-build.mod", ModStatus::IncompatibleGameBuild, true),
  };
  UnknownInstalledMod enabled_unknown;
  enabled_unknown.folder = "Outside";
  enabled_unknown.enabled = true;
  UnknownInstalledMod disabled_unknown;
  disabled_unknown.folder = "Quiet";
  InvalidInstalledMod enabled_invalid;
  enabled_invalid.folder = "Broken";
  enabled_invalid.error = "bad json";
  enabled_invalid.enabled = true;
  InvalidInstalledMod disabled_invalid;
  disabled_invalid.folder = "Other";
  disabled_invalid.error = "no id";
  // The disabled mod comes first and must be skipped, leaving a single warning for Outside.
  // Invalid mods differ: both are reported, whether enabled or not.
  state.unknown_installed_mods = {disabled_unknown, enabled_unknown};
  state.invalid_installed_mods = {enabled_invalid, disabled_invalid};

  const LaunchPlan got = plan(state);
  const std::string root = path_text(state.game.root);
  const std::string win64 = path_text(state.game.win64_dir);
  const std::string exe = path_text(state.game.win64_dir / "Quendrix-Win64-Shipping.exe");
  // Issues run from the paths to the runtime files, then the framework, then the mods. For the
  // framework, the build mismatch comes before the disabled line.
  EXPECT_EQ(got.blocking_issues,
            (Texts{
                "game root is not present: " + root,
                "game executable directory is not present: " + win64,
                "game executable is not present: " + exe,
                "runtime is missing required file: dwmapi.dll",
                "runtime is missing required file: ue4ss/UE4SS.dll",
                "VelquarraFramework target game build is incompatible with the pinned runtime",
                "VelquarraFramework is disabled in Mods/mods.txt",
                "enabled catalog mod targets an incompatible game build: first-build.mod",
                "enabled catalog mod has a missing or unsatisfied dependency: deps.mod",
                "enabled catalog mod targets an incompatible game build: second-build.mod",
            }));
  EXPECT_EQ(got.warnings,
            (Texts{
                "VelquarraFramework update available: installed 0.4.1, catalog 0.4.2",
                "catalog mod update available: update.mod installed 1.0.0, catalog 1.1.0",
                "enabled installed mod is outside the catalog: Outside",
                "invalid installed mod manifest: Broken: bad json",
                "invalid installed mod manifest: Other: no id",
            }));
  EXPECT_FALSE(got.ready);
  // A blocking issue does not take a mod off this list: first-build.mod, deps.mod and
  // second-build.mod are still here because they are enabled.
  EXPECT_EQ(ids_of(got.enabled_catalog_mods), (Texts{"first-build.mod", "deps.mod", "update.mod",
                                                     "current.mod", "second-build.mod"}));
  EXPECT_EQ(got.enabled_unknown_mods, std::vector<UnknownInstalledMod>{enabled_unknown});
  EXPECT_EQ(got.invalid_installed_mods, state.invalid_installed_mods);
  EXPECT_EQ(got.catalog_generated_at, "2024-06-01T12:00:00Z");
}

// Starts from a ready install and changes three framework flags, so an issue that appears can be
// traced to them.
TEST_F(LaunchPlanTest, FrameworkIssues) {
  struct Case {
    const char* name;
    bool installed;
    bool enabled;
    bool compatible;
    Texts issues;
  };
  // An absent framework is reported as not installed whatever its enabled flag says, and the
  // disabled message is not added to it. The build mismatch is judged separately and can appear
  // beside either.
  const Case cases[] = {
      {"absent and incompatible",
       false,
       false,
       false,
       {"VelquarraFramework target game build is incompatible with the pinned runtime",
        "VelquarraFramework is not installed"}},
      {"absent, enabled by its line", false, true, true, {"VelquarraFramework is not installed"}},
      {"installed but disabled",
       true,
       false,
       true,
       {"VelquarraFramework is disabled in Mods/mods.txt"}},
      {"installed and enabled", true, true, true, {}},
  };
  write_ready_game(root_);
  const CatalogState ready = compute(root_.root());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so flags set by one row do not leak into the next.
    CatalogState state = ready;
    state.framework.installed = c.installed;
    state.framework.enabled = c.enabled;
    state.framework.target_game_build_compatible = c.compatible;
    const LaunchPlan got = plan(state);
    EXPECT_EQ(got.blocking_issues, c.issues);
    EXPECT_EQ(got.ready, c.issues.empty());
  }
}

// The state is computed from a folder that does not exist, and both steps must still succeed: the
// absence shows up as blocking issues, not as a failed result.
TEST_F(LaunchPlanTest, MissingGameRootIsNotAnError) {
  const std::filesystem::path missing = root_.root() / "nowhere";
  const LaunchPlan got = plan(compute(missing));
  const std::filesystem::path win64 = missing / "Quendrix" / "Binaries" / "Win64";
  EXPECT_EQ(
      got.blocking_issues,
      (Texts{
          "game root is not present: " + path_text(missing),
          "game executable directory is not present: " + path_text(win64),
          "game executable is not present: " + path_text(win64 / "Quendrix-Win64-Shipping.exe"),
          "runtime is missing required file: dwmapi.dll",
          "runtime is missing required file: ue4ss/UE4SS.dll",
          "runtime is missing required file: ue4ss/UE4SS-settings.ini",
          "VelquarraFramework is not installed",
      }));
  EXPECT_FALSE(got.ready);
}

// The state is good in both halves. The errors come from plan_launch validating the catalog it is
// handed, which here is an altered copy of the one the state was built from.
TEST_F(LaunchPlanTest, CatalogFailures) {
  const CatalogState state = compute(root_.root());
  Catalog no_runtime = catalog_;
  no_runtime.runtime.reset();
  EXPECT_EQ(error_text(plan_launch(state, no_runtime)),
            "InvalidCatalog: catalog does not contain a pinned runtime profile");
  Catalog invalid = catalog_;
  // A single space counts as empty, so a blank timestamp is refused like a missing one.
  invalid.generated_at = " ";
  EXPECT_EQ(error_text(plan_launch(state, invalid)),
            "InvalidCatalog: catalog generatedAt is empty");
}

TEST(LaunchPlanJson, EveryKeyIsPresent) {
  // A nearly default plan, so the keys must be written even when their values are empty.
  LaunchPlan plan;
  plan.executable = "game/Quendrix-Win64-Shipping.exe";
  const JsonValue json = write_launch_plan_json(plan);
  const char* keys[] = {"schema",
                        "catalogSchema",
                        "catalogGeneratedAt",
                        "game",
                        "executable",
                        "ready",
                        "blockingIssues",
                        "warnings",
                        "runtime",
                        "framework",
                        "enabledCatalogMods",
                        "enabledUnknownMods",
                        "invalidInstalledMods"};
  for (const char* key : keys) EXPECT_NE(json.find(key), nullptr) << key;
  // The loop proves that the listed keys exist; the equal count proves that there are no others. A
  // new key in the writer has to be added to the list above.
  EXPECT_EQ(json.size(), std::size(keys));
  EXPECT_EQ(*json.find("schema"), JsonValue("vqmodmanager.launch-readiness.v1"));
  // An empty list is written as an empty array, not as null.
  EXPECT_EQ(*json.find("blockingIssues"), JsonValue::array());
  EXPECT_EQ(*json.find("ready"), JsonValue(false));
}

}  // namespace
}  // namespace vq
