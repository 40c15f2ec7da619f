#include "core/catalog/catalog_install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/testing_catalog_install.h"
#include "core/install/mods_txt.h"
#include "core/model/error_report.h"
#include "core/model/json_writer.h"
#include "os/fs.h"
#include "tests/support/fault_hook.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using testing::FailNth;
using testing::ScratchRoot;
using testing::snapshot;

using Snapshot = std::map<std::string, std::string>;

std::string error_message(const ManagerError& error) { return format_manager_error(error); }
template <class T>
std::string outcome_text(const Result<T>& result) {
  return result.ok() ? "ok" : error_message(result.error());
}

// Asks for the identity of the files and not for equal text, because a path that went through a
// URL may be spelled differently. An error from the query counts as not the same.
bool same_file(const fs::path& a, const fs::path& b) {
  auto same = os::same_entity(a, b);
  return same.ok() && *same;
}

// Calls `on_rename(from, to)` before every rename while it lives.
class OnRename : public os::FaultHook {
 public:
  using Action = std::function<std::optional<os::IoError>(const fs::path&, const fs::path&)>;
  explicit OnRename(Action action) : action_(std::move(action)) {
    // The hook is registered by its raw address, so this object must stay alive and in place until
    // the destructor unregisters it.
    previous_ = os::set_fault_hook(this);
  }
  // A copy would not be the registered hook, yet its destructor would still reset the
  // registration.
  OnRename(const OnRename&) = delete;
  OnRename& operator=(const OnRename&) = delete;
  // Putting the previous hook back lets hooks nest, provided they are destroyed in the reverse
  // order of their creation.
  ~OnRename() override { os::set_fault_hook(previous_); }
  // An empty result lets the operation go ahead, while an error makes it fail with that error. The
  // previous hook is not consulted while this one is registered.
  std::optional<os::IoError> before(os::FsOp op, const fs::path& from,
                                    const fs::path& to) override {
    if (op != os::FsOp::Rename) return std::nullopt;
    return action_(from, to);
  }

 private:
  Action action_;
  os::FaultHook* previous_ = nullptr;
};

// The members are public because the lambdas in the case tables reach them through a
// CatalogInstallTest&. The class that TEST_F derives could not use protected members through such
// a reference.
class CatalogInstallTest : public testing::CatalogInstallFixture {
 public:
  Result<CatalogInstallReport> install(const Catalog& catalog, std::vector<std::string> ids,
                                       bool require_selection = true) {
    // ids is this function's own copy, so the span made from it stays valid for the whole call.
    return install_catalog_mods(root(), catalog, cache_, ids, require_selection);
  }
  Result<CatalogInstallReport> install(std::vector<std::string> ids) {
    return install(catalog(), std::move(ids));
  }
  // The mods.txt lines, "folder : flag" each.
  std::vector<std::string> mods_txt_lines() const {
    std::vector<std::string> lines;
    auto entries = read_mods_txt(root());
    // EXPECT and an early return, because the ASSERT macros work only in functions that return
    // void. A failed read gives an empty list as well as a recorded failure.
    EXPECT_TRUE(entries.ok());
    if (!entries.ok()) return lines;
    for (const ModsTxtEntry& entry : *entries) {
      lines.push_back(entry.folder + (entry.enabled ? " : 1" : " : 0"));
    }
    return lines;
  }
  // The new package has no old-only.txt. If that file is gone after an update, the folder was
  // replaced and not merely written over.
  void put_old_alpha(const std::string& folder) {
    testing::write_mod_folder(mods() / folder, "alpha", "1.0.0");
    ScratchRoot::write(mods() / folder / "old-only.txt", "old");
  }
};

TEST_F(CatalogInstallTest, InstallsRuntimeFrameworkAndTheOrderEnablingEach) {
  cache_all();
  // A line for a folder the install does not touch, which must keep its place and its flag.
  ScratchRoot::write(game_.mods_txt(), "Other : 0\n");
  // alpha is given twice. The report repeats both, but the install order holds it once, so two
  // mods are installed and not three.
  auto report = install({"alpha", "alpha"});
  ASSERT_TRUE(report.ok()) << error_message(report.error());

  EXPECT_EQ(report->catalog_schema, "vqmods.catalog.v1");
  EXPECT_EQ(report->catalog_generated_at, "2024-06-01T12:00:00Z");
  EXPECT_EQ(report->selected_mods, (std::vector<std::string>{"alpha", "alpha"}));
  EXPECT_EQ(report->dependency_mods, (std::vector<std::string>{"beta"}));
  ASSERT_EQ(report->installed_mods.size(), 2u);
  EXPECT_EQ(report->installed_mods[0].id, "beta");
  // Nothing was installed before, so each folder takes its package's name, version included.
  EXPECT_EQ(report->installed_mods[0].folder, "beta-2.0.0");
  EXPECT_EQ(report->installed_mods[1].id, "alpha");
  EXPECT_EQ(report->installed_mods[1].installed_to, mods() / "alpha-1.2.0");
  EXPECT_EQ(report->framework.folder, "VelquarraFramework");
  EXPECT_EQ(report->framework.version, "0.4.2");
  EXPECT_EQ(report->enabled_mods,
            (std::vector<std::string>{"VelquarraFramework", "beta-2.0.0", "alpha-1.2.0"}));
  EXPECT_EQ(report->runtime.runtime_version, "3.0.1");
  // The content the fixture's runtime package carries for this file, so the runtime was really
  // unpacked.
  EXPECT_EQ(ScratchRoot::read(game_.win64() / "UE4SS.dll"), "new");
  EXPECT_EQ(mods_txt_lines(), (std::vector<std::string>{"Other : 0", "VelquarraFramework : 1",
                                                        "beta-2.0.0 : 1", "alpha-1.2.0 : 1"}));

  const JsonValue json = write_catalog_install_report_json(*report);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"catalogGeneratedAt", "catalogSchema", "dependencyMods",
                                            "enabledMods", "framework", "installedMods", "runtime",
                                            "selectedMods"}));
  EXPECT_EQ(json.find("installedMods")->size(), 2u);
}

// Every check and every verification fails before the game folder changes.
TEST_F(CatalogInstallTest, ChecksAndVerificationChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(Catalog&, CatalogInstallTest&)> arrange;
    std::vector<std::string> ids;
    std::string expected;  // with {cache} for the cache root
  };
  std::vector<Case> cases = {
      {"no selection",
       [](Catalog&, CatalogInstallTest&) {},
       {},
       "at least one catalog mod id must be selected"},
      {"no selection, judged before the missing runtime profile",
       [](Catalog& c, CatalogInstallTest&) { c.runtime.reset(); },
       {},
       "at least one catalog mod id must be selected"},
      {"invalid catalog, judged before the missing selection",
       [](Catalog& c, CatalogInstallTest&) { c.schema = "other"; },
       {},
       "unsupported catalog schema: other"},
      {"no runtime profile",
       [](Catalog& c, CatalogInstallTest&) { c.runtime.reset(); },
       {"beta"},
       "catalog does not contain a pinned runtime profile"},
      {"no framework",
       [](Catalog& c, CatalogInstallTest&) { c.framework.reset(); },
       {"beta"},
       "catalog does not contain framework metadata"},
      {"framework build differs, judged before the missing cache",
       [](Catalog& c, CatalogInstallTest& t) {
         c.framework->target_game_build = "999";
         fs::remove_all(t.cache_);
       },
       {"beta"},
       "framework targetGameBuild 999 is incompatible with runtime target game build "
       "18342117"},
      {"cache root missing",
       [](Catalog&, CatalogInstallTest& t) { fs::remove_all(t.cache_); },
       {"beta"},
       "artifact cache is not a directory: {cache}"},
      {"cache root is a file",
       [](Catalog&, CatalogInstallTest& t) {
         fs::remove_all(t.cache_);
         ScratchRoot::write(t.cache_, "x");
       },
       {"beta"},
       "artifact cache is not a directory: {cache}"},
      {"unknown mod",
       [](Catalog&, CatalogInstallTest&) {},
       {"gamma"},
       "catalog mod not found: gamma"},
      {"latest without artifact",
       [](Catalog& c, CatalogInstallTest&) {
         c.mods[1].latest->sha256.reset();
         c.mods[1].latest->package_url.reset();
       },
       {"alpha"},
       "catalog version artifact metadata is incomplete: beta 2.0.0"},
      {"dependency with a wrong hash",
       [](Catalog&, CatalogInstallTest& t) { ScratchRoot::write(t.cache_path(t.beta_), "x"); },
       {"alpha"},
       "sha256 mismatch"},
      {"framework missing from the cache",
       [](Catalog&, CatalogInstallTest& t) { fs::remove(t.cache_path(t.framework_)); },
       {"beta"},
       "catalog artifact not found in artifact cache"},
      {"runtime with a wrong hash",
       [](Catalog&, CatalogInstallTest& t) { ScratchRoot::write(t.cache_path(t.runtime_), "x"); },
       {"beta"},
       "sha256 mismatch"},
  };
#ifndef _WIN32
  // Hashing it would wait for a writer forever.
  cases.push_back({"dependency cached as a FIFO",
                   [](Catalog&, CatalogInstallTest& t) {
                     fs::remove(t.cache_path(t.beta_));
                     ASSERT_TRUE(os::create_fifo(t.cache_path(t.beta_)).ok());
                   },
                   {"alpha"},
                   "beta-2.0.0.zip: not a regular file"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache_);
    cache_all();
    Catalog catalog = this->catalog();
    c.arrange(catalog, *this);
    const Snapshot before = snapshot(root());
    auto report = install(catalog, c.ids);
    ASSERT_FALSE(report.ok());
    std::string expected = c.expected;
    if (auto at = expected.find("{cache}"); at != std::string::npos) {
      expected.replace(at, 7, path_text(cache_));
    }
    EXPECT_NE(error_message(report.error()).find(expected), std::string::npos)
        << error_message(report.error());
    EXPECT_EQ(snapshot(root()), before);
  }
}

TEST_F(CatalogInstallTest, WithoutASelectionOnlyTheRuntimeAndTheFrameworkAreInstalled) {
  cache_all();
  // The empty selection passes only because require_selection is false. The order is then empty,
  // so no mod is verified and the scan of installed folders is skipped.
  auto report = install(catalog(), {}, false);
  ASSERT_TRUE(report.ok()) << error_message(report.error());
  EXPECT_TRUE(report->selected_mods.empty());
  EXPECT_TRUE(report->dependency_mods.empty());
  EXPECT_TRUE(report->installed_mods.empty());
  EXPECT_EQ(report->enabled_mods, (std::vector<std::string>{"VelquarraFramework"}));
  EXPECT_EQ(mods_txt_lines(), (std::vector<std::string>{"VelquarraFramework : 1"}));
}

// An update goes into the folder the mod already occupies, carrying the
// player's values, instead of a new folder named after the package.
TEST_F(CatalogInstallTest, AnUpdateReplacesTheInstalledFolderAndKeepsItsValues) {
  // The package is rebuilt before cache_all, so that the cached file and its digest both belong to
  // the new bytes.
  alpha_.bytes = testing::zip_of([] {
    auto entries = testing::mod_entries("", "alpha", "1.2.0");
    // The first entry is the manifest. Its replacement declares config.json, which makes that file
    // a config whose values an update carries over.
    entries[0].data = testing::manifest_with_config_text("alpha", "1.2.0", "config.json");
    return entries;
  }());
  cache_all();
  // The folder "Alpha" matches neither the id "alpha" exactly nor the package's "alpha-1.2.0", so
  // an install that lands in it must have looked the folder up by manifest id.
  ScratchRoot::write(mods() / "Alpha" / "manifest.json",
                     testing::manifest_with_config_text("alpha", "1.0.0", "config.json"));
  ScratchRoot::write(mods() / "Alpha" / "Scripts" / "main.lua", "old");
  ScratchRoot::write(mods() / "Alpha" / "config.json", "{\"mode\": \"b\"}");
  // Written in lower case while the folder is "Alpha". The install has to match the two regardless
  // of case, or mods.txt would end up with a second line for the same folder.
  ScratchRoot::write(game_.mods_txt(), "alpha : 0\n");

  auto report = install({"alpha"});
  ASSERT_TRUE(report.ok()) << error_message(report.error());
  EXPECT_EQ(report->installed_mods[1].folder, "Alpha");
  EXPECT_EQ(report->installed_mods[1].installed_to, mods() / "Alpha");
  EXPECT_FALSE(fs::exists(mods() / "alpha-1.2.0"));
  // The script comes from the new package while the config below keeps the player's "b": the
  // update replaces code and keeps values.
  EXPECT_EQ(ScratchRoot::read(mods() / "Alpha" / "Scripts" / "main.lua"), "print('alpha')");
  EXPECT_EQ(ScratchRoot::read(mods() / "Alpha" / "config.json"), "{\"mode\": \"b\"}");
  // The one line of the folder, in its place.
  EXPECT_EQ(mods_txt_lines(),
            (std::vector<std::string>{"Alpha : 1", "VelquarraFramework : 1", "beta-2.0.0 : 1"}));
}

TEST_F(CatalogInstallTest, WhichInstalledFolderAnUpdateTakes) {
  struct Case {
    const char* name;
    std::function<void(CatalogInstallTest&)> arrange;
    std::string expected_folder;
  };
  const std::vector<Case> cases = {
      {"not installed", [](CatalogInstallTest&) {}, "alpha-1.2.0"},
      {"the later-listed of two",
       [](CatalogInstallTest& t) {
         // Both folders claim the id alpha, but the index holds one entry for an id, and the
         // folder listed later is the one that remains.
         t.put_old_alpha("A-first");
         t.put_old_alpha("B-second");
       },
       "B-second"},
      {"a hidden folder is no mod", [](CatalogInstallTest& t) { t.put_old_alpha(".hidden"); },
       "alpha-1.2.0"},
      {"a manifest that does not load",
       [](CatalogInstallTest& t) {
         // The closing brace is missing, so the manifest does not parse and its id cannot be
         // matched, though it is there to be read.
         ScratchRoot::write(t.mods() / "Broken" / "manifest.json", "{\"id\": \"alpha\"");
       },
       "alpha-1.2.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These installs succeed and leave folders behind, so each case must start from an emptied
    // game folder, unlike the table of failing checks.
    fs::remove_all(root());
    fs::create_directories(game_.win64());
    cache_all();
    c.arrange(*this);
    auto report = install({"alpha"});
    ASSERT_TRUE(report.ok()) << error_message(report.error());
    // Index 1 because beta, the dependency, is installed first.
    EXPECT_EQ(report->installed_mods[1].folder, c.expected_folder);
    EXPECT_EQ(ScratchRoot::read(mods() / c.expected_folder / "Scripts" / "main.lua"),
              "print('alpha')");
    // Tells something only where an old folder was taken over: there, a leftover file would mean
    // the old content had survived.
    EXPECT_FALSE(fs::exists(mods() / c.expected_folder / "old-only.txt"));
  }
}

TEST_F(CatalogInstallTest, AFolderLinkHoldingTheModIsNotTakenForIt) {
  cache_all();
  // The mod itself lives outside the game folder, and the Mods folder gets only a link to it.
  testing::TempDir elsewhere;
  testing::write_mod_folder(elsewhere.path() / "Real", "alpha", "1.0.0");
  fs::create_directories(mods());
  // Some systems or accounts do not permit folder links, so the test is skipped there and not
  // failed.
  if (!testing::make_folder_link(elsewhere.path() / "Real", mods() / "Linked")) {
    GTEST_SKIP() << "folder links cannot be made here";
  }
  auto report = install({"alpha"});
  ASSERT_TRUE(report.ok()) << error_message(report.error());
  // Had the link been taken for the installed mod, the folder would be "Linked".
  EXPECT_EQ(report->installed_mods[1].folder, "alpha-1.2.0");
  EXPECT_EQ(ScratchRoot::read(elsewhere.path() / "Real" / "Scripts" / "main.lua"),
            "print('alpha')");
}

// No rollback across packages: a failure while installing the k-th mod
// leaves the ones before it installed and enabled, that mod's previous
// folder as it was, and nothing else changed.
TEST_F(CatalogInstallTest, AFailingModKeepsTheEarlierOnesAndItsOldFolder) {
  cache_all();
  put_old_alpha("Alpha");
  ScratchRoot::write(game_.mods_txt(), "Alpha : 0\n");
  // The same start, installing only what precedes alpha, is the expected end.
  testing::ScratchRoot reference;
  // The reference game gets the same old Alpha folder and the same mods.txt line as the game under
  // test, so that the two trees can be compared whole at the end.
  fs::create_directories(reference.win64());
  testing::write_mod_folder(reference.mods() / "Alpha", "alpha", "1.0.0");
  ScratchRoot::write(reference.mods() / "Alpha" / "old-only.txt", "old");
  ScratchRoot::write(reference.mods_txt(), "Alpha : 0\n");
  // A named vector, because the install takes a span, which needs storage that outlives the call
  // and cannot be made from a braced list.
  const std::vector<std::string> beta_only = {"beta"};
  auto expected = install_catalog_mods(reference.root(), catalog(), cache_, beta_only, true);
  ASSERT_TRUE(expected.ok()) << error_message(expected.error());

  const fs::path old_folder = mods() / "Alpha";
  // The lambda limits the hook's life to the install, so the checks and snapshots below run
  // without it.
  auto report = [&] {
    OnRename fail([&](const fs::path& from, const fs::path&) -> std::optional<os::IoError> {
      // Only the rename that moves the old alpha folder out of its place is failed. The renames
      // for the framework and beta have other sources and go through.
      if (from != old_folder) return std::nullopt;
      return os::make_io_error(os::IoKind::Other, "injected failure");
    });
    return install({"alpha"});
  }();
  ASSERT_FALSE(report.ok());
  ASSERT_TRUE(report.error().is<err::Io>()) << error_message(report.error());
  // The error names the folder that could not be moved, which shows that the injected failure
  // ended the run and not some earlier one.
  EXPECT_EQ(report.error().as<err::Io>()->path, old_folder);
  // Comparing whole trees also catches files that the failed attempt left behind.
  EXPECT_EQ(snapshot(root()), snapshot(reference.root()));
  EXPECT_EQ(mods_txt_lines(),
            (std::vector<std::string>{"Alpha : 0", "VelquarraFramework : 1", "beta-2.0.0 : 1"}));
}

TEST_F(CatalogInstallTest, APackageChangedDuringItsInstallIsReportedAndStaysInstalled) {
  cache_all();
  const fs::path package = cache_path(beta_);
  auto report = [&] {
    OnRename swap([&](const fs::path&, const fs::path& to) -> std::optional<os::IoError> {
      // The rename into the final folder comes after the package has been unpacked. Changing the
      // package at this moment leaves the installed files good and makes only the second hash
      // fail.
      if (to == mods() / "beta-2.0.0") {
        // The temporary stream closes at the end of the statement, so the new bytes are in the
        // file before the install goes on to hash it.
        std::ofstream(package, std::ios::binary | std::ios::trunc) << "replaced";
      }
      // The rename itself is allowed, so the mod is installed and enabled before the mismatch is
      // noticed.
      return std::nullopt;
    });
    return install({"beta"});
  }();
  ASSERT_FALSE(report.ok());
  const auto* mismatch = report.error().as<err::HashMismatch>();
  ASSERT_NE(mismatch, nullptr) << error_message(report.error());
  EXPECT_EQ(mismatch->path, package);
  // The digest of the fixture's bytes in memory, which the overwrite on disk did not touch.
  EXPECT_EQ(mismatch->expected, beta_.sha256());
  EXPECT_EQ(ScratchRoot::read(mods() / "beta-2.0.0" / "Scripts" / "main.lua"), "print('beta')");
  EXPECT_EQ(mods_txt_lines(),
            (std::vector<std::string>{"VelquarraFramework : 1", "beta-2.0.0 : 1"}));
}

TEST_F(CatalogInstallTest, AFailingFrameworkLeavesTheRuntimeInstalled) {
  cache_all();
  // Fails the first rename whose source lies in the staging folder. The runtime is installed
  // earlier and the filter does not catch its renames, so the failure falls on the framework.
  FailNth fail(os::FsOp::Rename, 1, os::make_io_error(os::IoKind::Other, "injected failure"),
               [](const fs::path& from) {
                 return path_text(from).find(".vqmodmanager-staging") != std::string::npos;
               });
  auto report = install({"beta"});
  ASSERT_FALSE(report.ok());
  // Enabling comes after the folder is in place, so a framework that never got there leaves no
  // line in mods.txt.
  EXPECT_EQ(mods_txt_lines(), std::vector<std::string>{});
  EXPECT_EQ(ScratchRoot::read(game_.win64() / "UE4SS.dll"), "new");
  EXPECT_FALSE(fs::exists(mods() / "VelquarraFramework"));
  // The error returned before the loop over the mods, so beta was not begun although its package
  // had been verified.
  EXPECT_FALSE(fs::exists(mods() / "beta-2.0.0"));
}

// Uses the same fixture but calls the two lookup functions directly, so files are found here
// without their content being hashed.
class ArtifactResolutionTest : public CatalogInstallTest {};

TEST_F(ArtifactResolutionTest, RuntimeCandidatesInOrder) {
  const Catalog base = catalog();
  const std::string sha = runtime_.sha256();
  // The layout of a structured path: kind, id, version and digest, with the file name below them.
  const fs::path structured = cache_ / "runtime" / "ue4ss" / "3.0.1" / sha;
  struct Case {
    const char* name;
    std::string url_name;  // the download URL's file name
    std::string put;       // relative path under the cache root given the package
    std::string expected;  // relative path found, or the message
  };
  // Each case puts one file in an otherwise empty cache, which shows that its path is among the
  // candidates. Their order is pinned by the two messages at the end of the test.
  const std::vector<Case> cases = {
      {"structured by fileName", "UE4SS_v3.0.1.zip", "S/UE4SS_v3.0.1.zip", "S/UE4SS_v3.0.1.zip"},
      {"bare fileName", "UE4SS_v3.0.1.zip", "UE4SS_v3.0.1.zip", "UE4SS_v3.0.1.zip"},
      {"structured by the URL's name", "ue4ss-download.zip", "S/ue4ss-download.zip",
       "S/ue4ss-download.zip"},
      {"bare URL name", "ue4ss-download.zip", "ue4ss-download.zip", "ue4ss-download.zip"},
      {"local source path", "UE4SS_v3.0.1.zip", "runtime/UE4SS_v3.0.1.zip",
       "runtime/UE4SS_v3.0.1.zip"},
  };
  auto expand = [&](const std::string& relative) {
    // "S/" stands for the structured folder: "S/ue4ss-download.zip" becomes
    // runtime/ue4ss/3.0.1/<digest>/ue4ss-download.zip under the cache root.
    if (relative.starts_with("S/")) return structured / relative.substr(2);
    return cache_ / fs::path(relative);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the previous case, which could otherwise be found first.
    fs::remove_all(cache_);
    ScratchRoot::write(expand(c.put), runtime_.bytes);
    Catalog catalog = base;
    catalog.runtime->asset.download_url = url_base_ + c.url_name;
    auto found = resolve_runtime_artifact(cache_, catalog);
    ASSERT_TRUE(found.ok()) << error_message(found.error());
    EXPECT_EQ(*found, expand(c.expected));
  }

  // Nothing there: the message names every candidate; with equal names the
  // list is the one the profile alone gives.
  fs::remove_all(cache_);
  fs::create_directories(cache_);
  // The profile's URL ends in the asset's own file name, so no second structured path is added and
  // the bare name is listed twice, giving four entries.
  auto missing = resolve_runtime_artifact(cache_, base);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(error_message(missing.error()),
            "runtime artifact not found in artifact cache; checked " +
                path_text(structured / "UE4SS_v3.0.1.zip") + ", " +
                path_text(cache_ / "UE4SS_v3.0.1.zip") + ", " +
                path_text(cache_ / "UE4SS_v3.0.1.zip") + ", " +
                path_text(cache_ / "runtime" / "UE4SS_v3.0.1.zip"));
  Catalog renamed = base;
  // Now the names differ, so the structured path for dl.zip comes second and the bare dl.zip
  // fourth, giving five entries.
  renamed.runtime->asset.download_url = url_base_ + "dl.zip";
  missing = resolve_runtime_artifact(cache_, renamed);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(error_message(missing.error()),
            "runtime artifact not found in artifact cache; checked " +
                path_text(structured / "UE4SS_v3.0.1.zip") + ", " +
                path_text(structured / "dl.zip") + ", " + path_text(cache_ / "UE4SS_v3.0.1.zip") +
                ", " + path_text(cache_ / "dl.zip") + ", " +
                path_text(cache_ / "runtime" / "UE4SS_v3.0.1.zip"));
}

TEST_F(ArtifactResolutionTest, FileUrlsAreTakenInPlaceWithoutTheCache) {
  const fs::path local = cache_dir_.path() / "local" / "pkg.zip";
  ScratchRoot::write(local, "bytes");
  // generic_string gives forward slashes on every platform, as a URL needs.
  const std::string url = "file://" + local.generic_string();

  Catalog catalog = this->catalog();
  catalog.runtime->asset.download_url = url;
  auto runtime = resolve_runtime_artifact(cache_, catalog);  // the cache does not even exist
  ASSERT_TRUE(runtime.ok()) << error_message(runtime.error());
  EXPECT_TRUE(same_file(*runtime, local));
  // The file holds "bytes", which does not match the digest passed here. It is still returned,
  // since the lookup leaves the hashing to its caller.
  auto mod =
      resolve_catalog_artifact(cache_, ArtifactKind::Mod, "alpha", "1.2.0", url, alpha_.sha256());
  ASSERT_TRUE(mod.ok()) << error_message(mod.error());
  EXPECT_TRUE(same_file(*mod, local));

  // A folder exists at this path, so the refusal shows that the test is for a file and not just
  // for something being there.
  const std::string folder_url = "file://" + local.parent_path().generic_string();
  auto folder = resolve_catalog_artifact(cache_, ArtifactKind::Mod, "alpha", "1.2.0", folder_url,
                                         alpha_.sha256());
  ASSERT_FALSE(folder.ok());
  EXPECT_TRUE(error_message(folder.error()).starts_with("catalog artifact is not a file: "))
      << error_message(folder.error());
}

// A network or device path is refused before anything looks at it.
TEST_F(ArtifactResolutionTest, NetworkAndDevicePathsAreRefusedUntouched) {
  // Percent escapes are never decoded, so "%5C%5C" names a local folder and
  // is not among these.
  for (const char* url :
       {"file:////fileserver/share/pkg.zip", "file://\\\\fileserver\\share\\x.zip"}) {
    SCOPED_TRACE(url);
    // Used as a counter: it would fail only the 1000th matching stat, which this test does not
    // come near. The filter counts just the paths that name the host.
    FailNth watch(os::FsOp::Stat, 1000, os::make_io_error(os::IoKind::Other, "unused"),
                  [](const fs::path& path) {
                    const std::string text = path_text(path);
                    return text.find("fileserver") != std::string::npos;
                  });
    Catalog catalog = this->catalog();
    catalog.runtime->asset.download_url = url;
    auto runtime = resolve_runtime_artifact(cache_, catalog);
    ASSERT_FALSE(runtime.ok());
    EXPECT_TRUE(error_message(runtime.error()).starts_with("runtime artifact is not a file: "))
        << error_message(runtime.error());
    auto framework = resolve_catalog_artifact(
        cache_, ArtifactKind::Framework, "velquarra.framework", "0.4.2", url, framework_.sha256());
    ASSERT_FALSE(framework.ok());
    EXPECT_TRUE(error_message(framework.error()).starts_with("catalog artifact is not a file: "))
        << error_message(framework.error());
    // Read after both lookups, so it shows that neither the runtime path nor the framework path
    // looked at the host.
    EXPECT_EQ(watch.calls(), 0);
  }
}

TEST_F(ArtifactResolutionTest, CatalogArtifactLookup) {
  const fs::path structured = cache_path(alpha_);
  ScratchRoot::write(cache_ / "alpha-1.2.0.zip", alpha_.bytes);
  // Only the bare file exists, so the lookup passes over the structured path. The "?v=1" must be
  // dropped from the name, or "alpha-1.2.0.zip" would not be found.
  auto bare = resolve_catalog_artifact(cache_, ArtifactKind::Mod, "alpha", "1.2.0",
                                       url_base_ + "alpha-1.2.0.zip?v=1", alpha_.sha256());
  ASSERT_TRUE(bare.ok()) << error_message(bare.error());
  EXPECT_EQ(*bare, cache_ / "alpha-1.2.0.zip");

  fs::create_directories(structured);  // a folder where the file belongs wins the lookup
  auto folder = resolve_catalog_artifact(cache_, ArtifactKind::Mod, "alpha", "1.2.0",
                                         url_base_ + "alpha-1.2.0.zip", alpha_.sha256());
  // The lookup stops at the first path that exists and does not fall through to the bare file,
  // although that one is still there and usable.
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(
      error_message(folder.error()),
      "catalog artifact must be a file for catalog hash verification: " + path_text(structured));
}

}  // namespace
}  // namespace vq
