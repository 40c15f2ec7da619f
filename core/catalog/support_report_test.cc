/*
 * Builds support reports over a scratch install with documents written to disk and compares the
 * printed JSON as a whole. The expected text is a common frame plus four sections. Check, state
 * and launch values come from calling the same functions directly, so these tests pin which result
 * or error lands in which section more than what those functions compute. The time stamp is
 * checked against a range and removed before comparing. The last test passes load outcomes
 * straight in and looks at single fields.
 */
#include "core/catalog/support_report.h"

#include <string>

#include <gtest/gtest.h>

#include "core/catalog/testing_reports.h"
#include "core/model/documents/testing_errors.h"
#include "core/model/json_reader.h"
#include "core/model/json_writer.h"
#include "os/process.h"

namespace vq {
namespace {

using testing::catalog_json;
using testing::ScratchRoot;

// Version 0.1.20 differs from both the running version 0.1.24 and the release 0.2.0 used below, so
// a mix-up of the three would show in the output.
constexpr const char* kManagerBlock = R"json({"name": "vqmodmanager", "version": "0.1.20",
    "channel": "stable", "platform": "windows-x64",
    "downloadUrl": "https://mods.example.invalid/files/vqmodmanager.zip",
    "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})json";

// ASSERT macros cannot be used in a function that returns a value. A bad text is therefore
// recorded as a failure, and a default value is returned so that an errored result is not
// dereferenced.
JsonValue parse(const std::string& text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : JsonValue();
}

// This and the next two helpers spell out the section layout by hand, so the expected text does
// not depend on the section writer under test.
JsonValue succeeded(JsonValue value) {
  return JsonValue::object().set("ok", true).set("value", std::move(value));
}
// The error body goes through the same report builder as the real one. The comparison thus shows
// which error was reported, not whether its formatting is right.
JsonValue failed(const ManagerError& error) {
  return JsonValue::object()
      .set("ok", false)
      .set("error", write_error_report_json(build_error_report(error)));
}
JsonValue skipped(std::string_view reason) {
  return JsonValue::object().set("ok", false).set("skippedReason", reason);
}

class SupportReportTest : public testing::DocumentFileTest {
 protected:
  void SetUp() override {
    testing::write_report_game(game_);
    catalog_ =
        write("catalog.json", catalog_json(testing::kReportCatalogMods, testing::kReportFramework,
                                           testing::kTestRuntimeProfile, kManagerBlock));
    // Has no mods and an empty runtime text, and leaves the manager block out. It still loads, so
    // the failure shows up later, when the state is computed.
    no_runtime_ = write("no-runtime.json", catalog_json("[]", testing::kReportFramework, ""));
    release_ = write("release.json", testing::release_json("0.2.0"));
  }

  // The report as printed, without its time, after checking that time.
  static std::string printed(const SupportReport& report, uint64_t before) {
    // before has to be read ahead of building the report, or the stamp could fall below it.
    EXPECT_GE(report.collected_at_unix_seconds, before);
    EXPECT_LE(report.collected_at_unix_seconds, before + 5);
    JsonValue json = write_support_report_json(report);
    // The stamp changes from run to run, so it has to go before the text is compared.
    json.erase("collectedAtUnixSeconds");
    return write_json_pretty(json);
  }

  // The report with everything but its sections; those the caller sets.
  JsonValue frame(const os::Path& catalog, const os::Path& release, bool ok,
                  const char* platform = "windows-x64") const {
    // The manager version is fixed here, so a report compared with this frame has to be built with
    // "0.1.24".
    return JsonValue::object()
        .set("schema", "vqmodmanager.support-report.v1")
        .set("ok", ok)
        .set("gameRoot", path_text(game_.root()))
        .set("catalogSource", path_text(catalog))
        .set("managerReleaseSource", path_text(release))
        .set("currentManagerVersion", "0.1.24")
        .set("platformId", platform);
  }

  ScratchRoot game_;
  os::Path catalog_, no_runtime_, release_;
};

TEST_F(SupportReportTest, EverythingValid) {
  const uint64_t before = static_cast<uint64_t>(os::unix_time_seconds());
  const SupportReport report =
      build_support_report_from_files(game_.root(), catalog_, release_, "0.1.24", "windows-x64");

  // The documents are loaded a second time to get expected values apart from the report. The
  // report keeps just a summary of the catalog, which is not enough to compute the state.
  auto catalog = load_catalog_from_file(catalog_);
  auto release = load_manager_release_from_file(release_);
  ASSERT_TRUE(catalog.ok() && release.ok());
  auto check = check_manager_release("0.1.24", "windows-x64", *release);
  auto state = compute_catalog_state(game_.root(), *catalog);
  ASSERT_TRUE(check.ok() && state.ok());
  auto plan = plan_launch(*state, *catalog);
  ASSERT_TRUE(plan.ok());
  // The install has no game executable: a plan with blocking issues is
  // still a succeeded section.
  EXPECT_FALSE(plan->ready);

  JsonValue expected = frame(catalog_, release_, true);
  // Written out by hand, so the summary's keys and values are checked against the documents and
  // not against summarize_catalog itself.
  expected.set("catalog", succeeded(parse(R"json({"schema": "vqmods.catalog.v1",
      "generatedAt": "2024-06-02T00:00:00Z", "runtimeProfileId": "ue4ss-3.0.1-velquarra-18342117",
      "runtimeVersion": "3.0.1", "frameworkVersion": "1.2.0", "managerVersion": "0.1.20",
      "modCount": 6})json")));
  expected.set("managerUpdate", succeeded(write_manager_release_check_json(*check)));
  expected.set("catalogState", succeeded(write_catalog_state_json(*state)));
  expected.set("launch", succeeded(write_launch_plan_json(*plan)));
  EXPECT_EQ(printed(report, before), write_json_pretty(expected));
}

TEST_F(SupportReportTest, BothDocumentsMissing) {
  const os::Path catalog = dir_ / "missing-catalog.json";
  const os::Path release = dir_ / "missing-release.json";
  const uint64_t before = static_cast<uint64_t>(os::unix_time_seconds());
  const SupportReport report =
      build_support_report_from_files(game_.root(), catalog, release, "0.1.24", "windows-x64");
  // Guards the dereferences below: a section that wrongly succeeded has no error to read.
  ASSERT_TRUE(report.catalog.error && report.manager_update.error);
  EXPECT_EQ(report.catalog.error->code, "missing-path");
  EXPECT_EQ(report.catalog.error->path, path_text(catalog));
  EXPECT_EQ(report.manager_update.error->code, "missing-path");
  EXPECT_EQ(report.manager_update.error->path, path_text(release));

  JsonValue expected = frame(catalog, release, false);
  expected.set("catalog", failed(load_catalog_from_file(catalog).error()));
  expected.set("managerUpdate", failed(load_manager_release_from_file(release).error()));
  // The reason is repeated as literal text and not through the constant, so a change of wording
  // fails here. Launch gives the catalog as its reason too, since the state was not even tried.
  expected.set("catalogState", skipped("catalog metadata could not be loaded"));
  expected.set("launch", skipped("catalog metadata could not be loaded"));
  EXPECT_EQ(printed(report, before), write_json_pretty(expected));
}

TEST_F(SupportReportTest, ReleaseMissingOrWithoutThePlatform) {
  auto catalog = load_catalog_from_file(catalog_);
  ASSERT_TRUE(catalog.ok());
  // State and plan are computed once, outside the loop, because the cases differ just in the
  // release file and the platform.
  auto state = compute_catalog_state(game_.root(), *catalog);
  ASSERT_TRUE(state.ok());
  auto plan = plan_launch(*state, *catalog);
  ASSERT_TRUE(plan.ok());
  const os::Path missing = dir_ / "missing-release.json";
  struct Case {
    const char* name;
    os::Path release;
    const char* platform;
    ManagerError error;
  } cases[] = {
      {"release missing", missing, "windows-x64", load_manager_release_from_file(missing).error()},
      {"platform not listed", release_, "macos-arm64",
       invalid_catalog("manager release does not contain platform: macos-arm64")},
  };
  // In both cases one section fails and the other three still carry values, yet the report as a
  // whole must be not ok. The first release cannot be loaded; the second loads but does not list
  // the platform.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = static_cast<uint64_t>(os::unix_time_seconds());
    const SupportReport report =
        build_support_report_from_files(game_.root(), catalog_, c.release, "0.1.24", c.platform);
    JsonValue expected = frame(catalog_, c.release, false, c.platform);
    expected.set("catalog", succeeded(write_catalog_summary_json(summarize_catalog(*catalog))));
    expected.set("managerUpdate", failed(c.error));
    expected.set("catalogState", succeeded(write_catalog_state_json(*state)));
    expected.set("launch", succeeded(write_launch_plan_json(*plan)));
    EXPECT_EQ(printed(report, before), write_json_pretty(expected));
  }
  // The loop builds its expected error with the same code as the report, so the code text itself
  // is pinned here.
  const SupportReport unlisted =
      build_support_report_from_files(game_.root(), catalog_, release_, "0.1.24", "macos-arm64");
  ASSERT_TRUE(unlisted.manager_update.error);
  EXPECT_EQ(unlisted.manager_update.error->code, "invalid-catalog");
}

TEST_F(SupportReportTest, CatalogWithoutRuntime) {
  auto release = load_manager_release_from_file(release_);
  ASSERT_TRUE(release.ok());
  auto check = check_manager_release("0.1.24", "windows-x64", *release);
  ASSERT_TRUE(check.ok());
  const uint64_t before = static_cast<uint64_t>(os::unix_time_seconds());
  const SupportReport report =
      build_support_report_from_files(game_.root(), no_runtime_, release_, "0.1.24", "windows-x64");

  JsonValue expected = frame(no_runtime_, release_, false);
  // No manager block and no mods as well.
  expected.set("catalog", succeeded(parse(R"json({"schema": "vqmods.catalog.v1",
      "generatedAt": "2024-06-02T00:00:00Z", "runtimeProfileId": null, "runtimeVersion": null,
      "frameworkVersion": "1.2.0", "managerVersion": null, "modCount": 0})json")));
  // The release side does not depend on the catalog's runtime, so this section still succeeds.
  expected.set("managerUpdate", succeeded(write_manager_release_check_json(*check)));
  // The catalog itself loaded, so the missing runtime appears as an error of the state section.
  // Launch is then skipped with the second reason, not the one for an unloaded catalog.
  expected.set("catalogState",
               failed(invalid_catalog("catalog does not contain a pinned runtime profile")));
  expected.set("launch", skipped("catalog state could not be collected"));
  EXPECT_EQ(printed(report, before), write_json_pretty(expected));
}

TEST_F(SupportReportTest, LoadOutcomesArePassedThrough) {
  // A URL form hands its load errors over as they are; the sources are
  // whatever the caller names.
  const Result<Catalog> catalog =
      download_failed("https://c.invalid/catalog.json", HttpError{"could not resolve host"});
  const Result<ManagerReleaseDocument> release = testing::release_document("0.1.24");
  // "r" names no file: the sources are plain text here and nothing is loaded from them. The
  // upper-case platform still passes the release check, while the report keeps it as the caller
  // wrote it.
  const SupportReport report = build_support_report(game_.root(), "https://c.invalid/catalog.json",
                                                    "r", catalog, release, "0.1.24", "WINDOWS-X64");
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.catalog_source, "https://c.invalid/catalog.json");
  EXPECT_EQ(report.platform_id, "WINDOWS-X64");
  ASSERT_TRUE(report.catalog.error);
  EXPECT_EQ(report.catalog.error->code, "download-failed");
  EXPECT_EQ(report.catalog.error->url, "https://c.invalid/catalog.json");
  EXPECT_TRUE(report.manager_update.ok);
  // Comparing the optional directly needs no guard, because an unset one is simply unequal to the
  // text.
  EXPECT_EQ(report.catalog_state.skipped_reason, "catalog metadata could not be loaded");
}

}  // namespace
}  // namespace vq
