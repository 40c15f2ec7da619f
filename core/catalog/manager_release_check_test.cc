/*
 * Runs check_manager_release over a table of versions and platform ids and compares either the
 * error text or the whole printed JSON. Successful rows go through
 * write_manager_release_check_json and the pretty writer, and expected_check rebuilds the same
 * text from the row's values. A change to the release from release_document therefore has to be
 * matched in expected_check. The later tests edit that document to cover empty lists, near-equal
 * platform ids and a document that is refused.
 */
#include "core/catalog/manager_release_check.h"

#include <string>

#include <gtest/gtest.h>

#include "core/catalog/testing_reports.h"
#include "core/model/documents/testing_errors.h"
#include "core/model/json_writer.h"

namespace vq {
namespace {

using testing::error_text;
using testing::release_document;

// The whole printed check for a running and a release version, with the
// first or the second platform of the test release matched.
std::string expected_check(const std::string& current, const std::string& latest, bool update,
                           bool arm) {
  // The second platform has null for its optional fields, so matching it also checks how absent
  // values are printed. Its id keeps the document's capitals even when the request was in lower
  // case.
  std::string platform = arm ? R"({
    "artifactStatus": null,
    "downloadEnabled": null,
    "downloadUrl": "https://mods.example.invalid/files/arm.zip",
    "id": "Linux-ARM64",
    "label": "Linux ARM",
    "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
    "sourceExecutableSha256": null
  })"
                             : R"({
    "artifactStatus": "published",
    "downloadEnabled": true,
    "downloadUrl": "https://mods.example.invalid/files/vqmodmanager.zip",
    "id": "windows-x64",
    "label": "Windows 64-bit",
    "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
    "sourceExecutableSha256": "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae"
  })";
  // Keys stand in sorted order, as the JSON writer prints them, not in the order the check's
  // writer sets them. The text ends at the closing brace with no line feed.
  return R"({
  "catalogUrl": "https://mods.example.invalid/api/v1/catalog.json",
  "channel": "stable",
  "currentVersion": ")" +
         current + R"(",
  "dependencies": {
    "velquarra.framework": ">=1.0.0"
  },
  "generatedAt": "2024-06-01T12:00:00Z",
  "latestVersion": ")" +
         latest + R"(",
  "name": "vqmodmanager",
  "notes": [
    "Faster catalog loading."
  ],
  "platform": )" +
         platform + R"(,
  "schema": "vqmods.manager-release.v1",
  "targetGameBuild": "18342117",
  "updateAvailable": )" +
         (update ? "true" : "false") + "\n}";
}

TEST(ManagerReleaseCheckTest, ReleaseTable) {
  // 65 characters that are each acceptable in an id, so the length alone gets it refused.
  const std::string too_long(65, 'a');
  // A row with an error text ignores update and arm. The versions appear in the expected JSON
  // exactly as written here, suffixes included, while update follows from the three numbers alone:
  // "0.1.24-dev" against "0.1.24" is no update.
  struct Case {
    const char* name;
    std::string current;
    std::string latest;
    std::string platform;
    bool update;        // when the check succeeds
    bool arm;           // the second platform is the one matched
    std::string error;  // empty: the check succeeds
  } cases[] = {
      {"equal", "0.1.24", "0.1.24", "windows-x64", false, false, ""},
      {"older release", "0.1.24", "0.1.9", "windows-x64", false, false, ""},
      {"newer minor", "0.1.24", "0.2.0", "windows-x64", true, false, ""},
      {"newer patch", "0.1.24", "0.1.25", "windows-x64", true, false, ""},
      {"pre-release above", "0.1.24", "1.0.0-rc.1", "windows-x64", true, false, ""},
      {"pre-release of the same triple", "0.1.24", "0.1.24-beta", "windows-x64", false, false, ""},
      {"build suffix below", "0.1.24", "0.1.23+build.7", "windows-x64", false, false, ""},
      {"running pre-release", "0.1.24-dev", "0.1.24", "windows-x64", false, false, ""},
      {"upper-case request", "0.1.24", "0.2.0", "WINDOWS-X64", true, false, ""},
      {"mixed-case document id", "0.1.24", "0.1.24", "linux-arm64", false, true, ""},
      {"unknown platform", "0.1.24", "0.2.0", "macos-arm64", false, false,
       "InvalidCatalog: manager release does not contain platform: macos-arm64"},
      {"platform with a space", "0.1.24", "0.2.0", "windows x64", false, false,
       "InvalidCatalog: invalid manager release platform id: windows x64"},
      {"platform too long", "0.1.24", "0.2.0", too_long, false, false,
       "InvalidCatalog: invalid manager release platform id: " + too_long},
      {"blank platform", "0.1.24", "0.2.0", "", false, false,
       "InvalidCatalog: invalid manager release platform id: "},
      {"bad running version", "0.1", "0.2.0", "windows-x64", false, false,
       "InvalidManifest: invalid version: 0.1"},
      // The running version is judged before the document.
      {"bad running version and document", "x", "bad", "windows-x64", false, false,
       "InvalidManifest: invalid version: x"},
      {"bad release version", "0.1.24", "0.2", "windows-x64", false, false,
       "InvalidManifest: invalid version: 0.2"},
      // The document is judged before the requested id.
      {"bad release version and platform", "0.1.24", "0.2", "", false, false,
       "InvalidManifest: invalid version: 0.2"},
      {"release version part too large", "0.1.24", "18446744073709551616.0.0", "windows-x64", false,
       false, "InvalidManifest: invalid version number: 18446744073709551616.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto check = check_manager_release(c.current, c.platform, release_document(c.latest));
    if (!c.error.empty()) {
      EXPECT_EQ(error_text(check), c.error);
      // A failed check holds no value to print, so the row ends once its error text has been
      // compared.
      continue;
    }
    // ASSERT leaves the whole test, so the rows after a failing one do not run; carrying on would
    // read a value that is not there.
    ASSERT_TRUE(check.ok()) << error_text(check);
    EXPECT_EQ(write_json_pretty(write_manager_release_check_json(*check)),
              expected_check(c.current, c.latest, c.update, c.arm));
  }
}

TEST(ManagerReleaseCheckTest, FirstMatchingPlatformWinsAndAbsentListsPrintEmpty) {
  // The release equals the running version, so what is left to look at is the platform match and
  // the emptied fields.
  ManagerReleaseDocument document = release_document("0.1.24");
  document.release.dependencies.clear();
  document.release.notes.clear();
  document.release.target_game_build.reset();
  // Ids that differ only in a byte outside A-Z are different platforms.
  document.release.platforms[1].id = "windows_x64";
  // Case is folded for letters, so this matches "windows-x64". The hyphen is compared as it is,
  // which keeps "windows_x64" from matching.
  auto check = check_manager_release("0.1.24", "Windows-X64", document);
  ASSERT_TRUE(check.ok()) << error_text(check);
  EXPECT_EQ(check->platform, document.release.platforms[0]);
  const JsonValue json = write_manager_release_check_json(*check);
  EXPECT_EQ(write_json_compact(*json.find("dependencies")), "{}");
  EXPECT_EQ(write_json_compact(*json.find("notes")), "[]");
  // The key must still be present: find is expected to return a null JSON value, not a null
  // pointer.
  EXPECT_TRUE(json.find("targetGameBuild")->is_null());
}

TEST(ManagerReleaseCheckTest, InvalidDocumentIsRefused) {
  ManagerReleaseDocument document = release_document("0.1.24");
  // With no platforms, the search would also find nothing. The expected text is the document's own
  // validation error, which shows that validation runs before the search.
  document.release.platforms.clear();
  EXPECT_EQ(error_text(check_manager_release("0.1.24", "windows-x64", document)),
            "InvalidCatalog: manager release contains no platforms");
}

}  // namespace
}  // namespace vq
