/*
 * Runs the update check against a scratch game install and catalogs built from JSON text, and
 * compares the reports with expected JSON. The first fixture writes the install before each test,
 * and its tests call check_updates directly with parsed documents; they cover the full list, the
 * manager alone, an unnamed framework and the ranking of errors. The last test goes through real
 * files to check the loading order and the source names. The helpers that parse JSON record a
 * failure and return an empty value, so a broken text shows up as its own failure ahead of those
 * that follow from it.
 */
#include "core/catalog/update_checks.h"

#include <string>

#include <gtest/gtest.h>

#include "core/catalog/testing_reports.h"
#include "core/model/documents/testing_errors.h"
#include "core/model/error_report.h"
#include "core/model/json_reader.h"
#include "core/model/json_writer.h"
#include "os/process.h"

namespace vq {
namespace {

using testing::catalog_json;
using testing::error_text;
using testing::release_document;
using testing::ScratchRoot;

// Uses EXPECT because the fatal ASSERT macros work only in functions that return void. After a
// failed read the test goes on with an empty catalog.
Catalog load_catalog(const std::string& text) {
  auto catalog = read_record_document(text, catalog_decl());
  EXPECT_TRUE(catalog.ok());
  return catalog.ok() ? *catalog : Catalog{};
}

// Prints the text on failure, since the expected values are long literals in which a typing slip
// is hard to find.
JsonValue parse(const std::string& text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : JsonValue();
}

// GoogleTest makes a new fixture object for each test, so each one starts from its own `game_`,
// filled by SetUp.
class UpdateChecksTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_report_game(game_); }

  // The whole report but its time, which the caller checks.
  static std::string without_time(JsonValue json) {
    // `json` is a by-value parameter, so the erase leaves the caller's report whole. The time has
    // to go because it differs from run to run, while the rest can be compared as one text.
    json.erase("collectedAtUnixSeconds");
    return write_json_pretty(json);
  }

  ScratchRoot game_;
};

// Covers all three components in one run. The four updates are the manager (0.1.24 to 0.2.0), the
// framework (1.0.0 to 1.2.0), alpha (1.0.0 to 2.0.0) and beta (1.0.0 to 1.5.0). The platform is
// asked for in upper case to show that it matches "windows-x64" while the report keeps the
// caller's spelling.
TEST_F(UpdateChecksTest, ManagerFrameworkAndModsTogether) {
  const Catalog catalog = load_catalog(catalog_json(testing::kReportCatalogMods));
  const ManagerReleaseDocument release = release_document("0.2.0");
  // Taken before the call, so the report's time can't be lower; the upper bound of five seconds
  // leaves room for a slow run.
  const uint64_t before = static_cast<uint64_t>(os::unix_time_seconds());
  auto report = check_updates(game_.root(), "catalog-source", "release-source", catalog, release,
                              "0.1.24", "WINDOWS-X64");
  ASSERT_TRUE(report.ok()) << error_text(report);
  EXPECT_GE(report->collected_at_unix_seconds, before);
  EXPECT_LE(report->collected_at_unix_seconds, before + 5);

  // Runs the two underlying checks again to build the expected `manager` and `state`. Those parts
  // thus test that the report passes the results on unchanged, not what the results contain. The
  // second read of the install agrees with the first because nothing in between changes it.
  auto check = check_manager_release("0.1.24", "WINDOWS-X64", release);
  auto state = compute_catalog_state(game_.root(), catalog);
  ASSERT_TRUE(check.ok() && state.ok());
  EXPECT_EQ(check->platform.id, "windows-x64");

  JsonValue expected = JsonValue::object()
                           .set("schema", "vqmodmanager.update-checks.v1")
                           .set("catalogSource", "catalog-source")
                           .set("managerReleaseSource", "release-source")
                           .set("currentManagerVersion", "0.1.24")
                           .set("platformId", "WINDOWS-X64")
                           .set("updateAvailable", true)
                           .set("manager", write_manager_release_check_json(*check))
                           .set("state", write_catalog_state_json(*state));
  // A disabled mod is an update too; an incompatible mod
  // with an unmet dependency counts only as incompatible, and mods that are
  // not installed count nowhere.
  expected.set("summary", parse(R"json({"totalUpdatesAvailable": 4,
      "managerUpdateAvailable": true, "frameworkUpdateAvailable": true,
      "modUpdatesAvailable": 2, "unknownInstalledMods": 1, "invalidInstalledMods": 1,
      "incompatibleInstalledMods": 1, "missingDependencyInstalledMods": 1})json"));
  // The order inside the array is part of the check: manager, framework, then mods as the catalog
  // lists them. Beta appears with `enabled` false, and the manager with null. Gamma and delta are
  // installed at the version on offer, so they are absent.
  expected.set("updates", parse(R"json([
    {"component": "manager", "id": "vqmodmanager", "name": "Velquarra Mod Manager",
     "currentVersion": "0.1.24", "latestVersion": "0.2.0", "enabled": null,
     "downloadUrl": "https://mods.example.invalid/files/vqmodmanager.zip",
     "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
    {"component": "framework", "id": "velquarra.framework", "name": "Velquarra Framework",
     "currentVersion": "1.0.0", "latestVersion": "1.2.0", "enabled": true,
     "downloadUrl": "https://mods.example.invalid/framework-1.2.0.zip",
     "sha256": "7777777777777777777777777777777777777777777777777777777777777777"},
    {"component": "catalog-mod", "id": "example.alpha", "name": "Alpha",
     "currentVersion": "1.0.0", "latestVersion": "2.0.0", "enabled": true,
     "downloadUrl": "https://mods.example.invalid/alpha-2.0.0.zip",
     "sha256": "1111111111111111111111111111111111111111111111111111111111111111"},
    {"component": "catalog-mod", "id": "example.beta", "name": "Beta",
     "currentVersion": "1.0.0", "latestVersion": "1.5.0", "enabled": false,
     "downloadUrl": "https://mods.example.invalid/beta-1.5.0.zip",
     "sha256": "2222222222222222222222222222222222222222222222222222222222222222"}
  ])json"));
  // Here `summary` was set after `state`, unlike in the writer, so the comparison relies on text
  // that does not depend on the order in which keys are set.
  EXPECT_EQ(without_time(write_update_checks_report_json(*report)), write_json_pretty(expected));
}

// The catalog offers alpha and the framework at their installed version 1.0.0, which leaves the
// manager as the sole possible update. The other installed mods are missing from this catalog and
// must not add entries.
TEST_F(UpdateChecksTest, NothingNewerAndManagerAlone) {
  // Every installed mod at its catalog version; the framework unnamed.
  const std::string framework = R"json({"version": "1.0.0",
      "packageUrl": "https://mods.example.invalid/framework-1.0.0.zip",
      "sha256": "7777777777777777777777777777777777777777777777777777777777777777"})json";
  const Catalog catalog = load_catalog(catalog_json(R"json([
      {"id": "example.alpha", "name": "Alpha", "versions": [],
       "latest": {"version": "1.0.0", "targetGameBuild": "18342117",
                  "packageUrl": "https://mods.example.invalid/alpha-1.0.0.zip",
                  "sha256": "1111111111111111111111111111111111111111111111111111111111111111"}}])json",
                                                    framework));
  // Against the current 0.1.24, the releases are equal, older and newer. 0.1.9 is there because
  // versions compare by number: 9 is below 24, whereas a comparison as text would put "0.1.9"
  // after "0.1.24" and report an update.
  struct Case {
    const char* release;
    const char* updates;
    uint64_t total;
  } cases[] = {
      {"0.1.24", "[]", 0},
      {"0.1.9", "[]", 0},
      {"0.1.25",
       R"([{"component":"manager","currentVersion":"0.1.24",)"
       R"("downloadUrl":"https://mods.example.invalid/files/vqmodmanager.zip","enabled":null,)"
       R"("id":"vqmodmanager","latestVersion":"0.1.25","name":"Velquarra Mod Manager",)"
       R"("sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"}])",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release);
    auto report = check_updates(game_.root(), "c", "r", catalog, release_document(c.release),
                                "0.1.24", "windows-x64");
    ASSERT_TRUE(report.ok()) << error_text(report);
    const JsonValue json = write_update_checks_report_json(*report);
    EXPECT_EQ(write_json_compact(*json.find("updates")), c.updates);
    EXPECT_EQ(report->summary.total_updates_available, c.total);
    // With the manager as the only candidate, a total of 1 also stands for both flags being true,
    // so the table needs no column for them.
    EXPECT_EQ(report->summary.manager_update_available, c.total == 1);
    EXPECT_EQ(report->update_available, c.total == 1);
    EXPECT_FALSE(report->summary.framework_update_available);
    EXPECT_EQ(report->summary.mod_updates_available, 0u);
    // Both blocks have to be present even in the cases without an update.
    EXPECT_TRUE(json.find("manager")->is_object());
    EXPECT_TRUE(json.find("state")->is_object());
  }
}

// The release equals the current version and the catalog has no mods, so the framework is the only
// entry. Its block has neither name nor id: the name falls back to the default, while the id comes
// from the computed state.
TEST_F(UpdateChecksTest, UnnamedFrameworkIsListedUnderItsFolderName) {
  const std::string framework = R"json({"version": "1.2.0",
      "packageUrl": "https://mods.example.invalid/framework-1.2.0.zip",
      "sha256": "7777777777777777777777777777777777777777777777777777777777777777"})json";
  const Catalog catalog = load_catalog(catalog_json("[]", framework));
  auto report = check_updates(game_.root(), "c", "r", catalog, release_document("0.1.24"), "0.1.24",
                              "windows-x64");
  ASSERT_TRUE(report.ok()) << error_text(report);
  EXPECT_EQ(write_json_compact(*write_update_checks_report_json(*report).find("updates")),
            write_json_compact(parse(R"json([
    {"component": "framework", "id": "velquarra.framework", "name": "VelquarraFramework",
     "currentVersion": "1.0.0", "latestVersion": "1.2.0", "enabled": true,
     "downloadUrl": "https://mods.example.invalid/framework-1.2.0.zip",
     "sha256": "7777777777777777777777777777777777777777777777777777777777777777"}])json")));
}

// Each case names the one error that must win. In the second, both documents are bad, the release
// with version "0.2" and the catalog without a runtime, and the release's error is expected. That
// version gets through release_document, which expects the read to succeed, and is refused only
// during the check.
TEST_F(UpdateChecksTest, FailuresAndTheirPrecedence) {
  const Catalog full = load_catalog(catalog_json(testing::kReportCatalogMods));
  // An empty text makes catalog_json leave the key out, here `runtime` and on the next line
  // `framework`, so the documents still parse and fail only in the check.
  const Catalog no_runtime = load_catalog(catalog_json("[]", testing::kReportFramework, ""));
  const Catalog no_framework = load_catalog(catalog_json("[]", ""));
  struct Case {
    const char* name;
    const Catalog* catalog;
    std::string release_version;
    const char* platform;
    const char* error;
  } cases[] = {
      {"unknown platform", &full, "0.2.0", "macos-arm64",
       "InvalidCatalog: manager release does not contain platform: macos-arm64"},
      {"release fails before the install is looked at", &no_runtime, "0.2", "windows-x64",
       "InvalidManifest: invalid version: 0.2"},
      {"no runtime profile", &no_runtime, "0.2.0", "windows-x64",
       "InvalidCatalog: catalog does not contain a pinned runtime profile"},
      {"no framework", &no_framework, "0.2.0", "windows-x64",
       "InvalidCatalog: catalog does not contain framework metadata"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(check_updates(game_.root(), "c", "r", *c.catalog,
                                       release_document(c.release_version), "0.1.24", c.platform)),
              c.error);
  }
}

// The base class supplies write() and `dir_` for the document files. It has no game install, so
// the test below creates its own.
class UpdateChecksFromFilesTest : public testing::DocumentFileTest {};

TEST_F(UpdateChecksFromFilesTest, LoadsCatalogFirstAndNamesTheSources) {
  ScratchRoot game;
  testing::write_report_game(game);
  const os::Path catalog = write("catalog.json", catalog_json(testing::kReportCatalogMods));
  const os::Path release = write("release.json", testing::release_json("0.1.24"));
  const os::Path missing_catalog = dir_ / "missing-catalog.json";
  const os::Path missing_release = dir_ / "missing-release.json";

  auto report = check_updates_from_files(game.root(), catalog, release, "0.1.24", "windows-x64");
  ASSERT_TRUE(report.ok()) << error_text(report);
  EXPECT_EQ(report->catalog_source, path_text(catalog));
  EXPECT_EQ(report->manager_release_source, path_text(release));
  // Framework, alpha and beta; the release is at the current 0.1.24 and adds nothing.
  EXPECT_EQ(report->summary.total_updates_available, 3u);

  // Both missing: the catalog's load error.
  auto both = check_updates_from_files(game.root(), missing_catalog, missing_release, "0.1.24",
                                       "windows-x64");
  ASSERT_FALSE(both.ok());
  ErrorReport both_report = build_error_report(both.error());
  EXPECT_EQ(both_report.code, "missing-path");
  EXPECT_EQ(both_report.path, path_text(missing_catalog));

  // The counterpart to the case above: with a catalog that loads, the error has to come from the
  // second load and name the release's path.
  auto release_only =
      check_updates_from_files(game.root(), catalog, missing_release, "0.1.24", "windows-x64");
  ASSERT_FALSE(release_only.ok());
  EXPECT_EQ(build_error_report(release_only.error()).path, path_text(missing_release));
}

}  // namespace
}  // namespace vq
