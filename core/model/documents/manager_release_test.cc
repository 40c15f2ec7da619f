#include "core/model/documents/manager_release.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/documents/testing_documents.h"
#include "core/model/documents/testing_errors.h"
#include "core/model/json_writer.h"
#include "os/fs.h"
#include "os/utf.h"
#include "tests/support/temp_dir.h"

namespace vq {
namespace {

using testing::error_text;
using testing::read_error;

// Two platforms: one in the object form with every key, one positional
// with only the required values.
constexpr const char* kRelease = R"json({
  "schema": "vqmods.manager-release.v1",
  "generatedAt": "2024-06-01T12:00:00Z",
  "release": {
    "name": "vqmodmanager",
    "version": "0.1.24",
    "channel": "stable",
    "targetGameBuild": "18342117",
    "dependencies": {"velquarra.framework": ">=0.4.0"},
    "platforms": [
      {"id": "windows-x64", "label": "Windows (64-bit)",
       "downloadUrl": "https://mods.example.invalid/files/vqmodmanager-0.1.24.zip",
       "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
       "artifactStatus": "published", "downloadEnabled": true,
       "sourceExecutableSha256": "2C26B46B68FFC68FF99B453C1D30413413422D706483BFA0F98A5E886266E7AE"},
      ["windows-arm64", "Windows (ARM)", "https://mods.example.invalid/files/arm.zip",
       "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"]
    ],
    "catalogUrl": "https://mods.example.invalid/api/v1/catalog.json",
    "notes": ["Faster catalog loading."]
  }
})json";

// Reads kRelease with the declaration alone and does not validate it, so tests can break the
// result before calling the validator. A reading failure is recorded with EXPECT, since gtest's
// ASSERT macros need a function returning void, and an empty document is returned so that the
// caller can go on.
ManagerReleaseDocument release_document() {
  auto d = read_record_document(kRelease, manager_release_document_decl());
  EXPECT_TRUE(d.ok()) << (d.ok() ? "" : format_json_read_error(d.error()));
  return d.ok() ? *d : ManagerReleaseDocument{};
}

// Shows that the baseline passes every rule. The single-change cases further down depend on this:
// if the baseline failed by itself, their errors would say nothing about the change.
TEST(ManagerReleaseTest, DocumentReadsAndValidates) {
  const ManagerReleaseDocument d = release_document();
  EXPECT_EQ(error_text(validate_manager_release(d)), "ok");
  // Must stop the test on failure, because the next lines index both platforms.
  ASSERT_EQ(d.release.platforms.size(), 2u);
  // Comparing with a filled optional tells true apart from both false and unset.
  EXPECT_EQ(d.release.platforms[0].download_enabled, std::optional<bool>(true));
  // The positional platform ends after its fourth value, so its three optional fields stay unset.
  // Each optional converts to bool by presence, so even a stored false would fail here.
  EXPECT_FALSE(d.release.platforms[1].artifact_status || d.release.platforms[1].download_enabled ||
               d.release.platforms[1].source_executable_sha256);
  EXPECT_EQ(d.release.notes, (std::vector<std::string>{"Faster catalog loading."}));
}

// Writes one platform with all its values and one with only the required four, to show that the
// set of keys does not depend on which values are present.
TEST(ManagerReleaseTest, PlatformWriterWritesEveryKey) {
  const ManagerReleaseDocument d = release_document();
  const JsonValue full = write_manager_release_platform_json(d.release.platforms[0]);
  std::vector<std::string> keys;
  // Collects the keys in the object's own order. The comparison of vectors is sensitive to order,
  // so it also pins the alphabetical order, which differs from the order of the struct's fields.
  for (const auto& m : full.as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"artifactStatus", "downloadEnabled", "downloadUrl",
                                            "id", "label", "sha256", "sourceExecutableSha256"}));
  // The unset optionals must come out as explicit nulls. Four values plus three nulls make the
  // seven keys.
  const JsonValue bare = write_manager_release_platform_json(d.release.platforms[1]);
  EXPECT_EQ(bare.size(), 7u);
  EXPECT_TRUE(bare.find("downloadEnabled")->is_null());
  EXPECT_TRUE(bare.find("artifactStatus")->is_null());
  EXPECT_TRUE(bare.find("sourceExecutableSha256")->is_null());
  // Reads the written text back to show that a null returns as an unset optional, so writing and
  // reading again loses nothing.
  auto again = read_record_document(write_json_compact(bare), manager_release_platform_decl());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, d.release.platforms[1]);
}

// Runs only the reader, never the validator. That is why placeholder values such as "s" for the
// schema do no harm here: the errors come from the shape and types of the JSON.
TEST(ManagerReleaseTest, ReadingErrors) {
  // Leaves the outer object open after the key "release", so a case appends the release value and
  // then one closing brace.
  const std::string head = R"({"schema": "s", "generatedAt": "g", "release": )";
  // Holds the required release fields and leaves the object open, so a case can add one more key.
  // Leaving out targetGameBuild, dependencies and notes is allowed.
  const std::string release = R"({"name": "n", "version": "1.0.0", "channel": "c",
                                  "platforms": [], "catalogUrl": "u")";
  // In the array form the length in the error is the position of the first missing element that is
  // required, not the length of the array. With three values, targetGameBuild at 3 and
  // dependencies at 4 may be left out, but platforms at 5 may not, hence "invalid length 5". Once
  // platforms is given, catalogUrl at 6 is the next to be missed. The two null cases show that a
  // field with a default may be absent but not null.
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {head + R"({"name": "n", "version": "1.0.0", "channel": "c", "catalogUrl": "u"}})",
       "missing field `platforms`"},
      {head + release + R"(, "dependencies": null}})", "invalid type: null, expected a map"},
      {head + release + R"(, "notes": null}})", "invalid type: null, expected a sequence"},
      {head + R"(["n", "1.0.0"]})",
       "invalid length 2, expected struct ManagerRelease with 8 elements"},
      {head + R"(["n", "1.0.0", "c"]})",
       "invalid length 5, expected struct ManagerRelease with 8 elements"},
      {head + R"(["n", "1.0.0", "c", null, {}, [["w", "W", "u"]]]})",
       "invalid length 3, expected struct ManagerReleasePlatform with 7 elements"},
      {head + R"(["n", "1.0.0", "c", null, {}, []]})",
       "invalid length 6, expected struct ManagerRelease with 8 elements"},
      {R"(["s", "g"])", "invalid length 2, expected struct ManagerReleaseDocument with 3 elements"},
      {head + release + R"(, "Notes": []}})",
       "unknown field `Notes`, expected one of `name`, `version`, `channel`, `targetGameBuild`, "
       "`dependencies`, `platforms`, `catalogUrl`, `notes`"},
      {R"({"schema": "s", "generatedAt": "g"})", "missing field `release`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(c.text, manager_release_document_decl()), c.error) << c.text;
  }
  // Seven of the eight elements are enough, because the last one, notes, falls back to an empty
  // list.
  auto positional = read_record_document(head + R"(["n", "1.0.0", "c", null, {}, [], "u"]})",
                                         manager_release_document_decl());
  ASSERT_TRUE(positional.ok()) << format_json_read_error(positional.error());
  EXPECT_TRUE(positional->release.notes.empty());
  // An optional field takes null as unset, unlike dependencies and notes above, which refuse it.
  auto null_enabled = read_record_document(
      R"({"id": "w", "label": "W", "downloadUrl": "u", "sha256": "s", "downloadEnabled": null})",
      manager_release_platform_decl());
  ASSERT_TRUE(null_enabled.ok());
  EXPECT_FALSE(null_enabled->download_enabled.has_value());
}

TEST(ManagerReleaseTest, PlatformIdRule) {
  // Covers both ends of the length range, 1 and 64, as well as both letter cases, digits and each
  // of the three punctuation characters.
  for (const std::string& id :
       std::vector<std::string>{"w", "windows-x64", "Windows_X64.1", std::string(64, 'a')}) {
    EXPECT_EQ(error_text(validate_platform_id(id)), "ok") << id;
  }
  // Covers lengths 0 and 65, a space, a slash and a letter outside ASCII, given as its two UTF-8
  // bytes. The error repeats the id unchanged, even when it is empty.
  for (const std::string& id :
       std::vector<std::string>{"", std::string(65, 'a'), "windows x64", "win/x64", "w\xC3\xA9"}) {
    EXPECT_EQ(error_text(validate_platform_id(id)),
              "InvalidCatalog: invalid manager release platform id: " + id)
        << id;
  }
}

// Makes one change per case. Rules for the version, the game build and dependency ids answer with
// InvalidManifest, the others with InvalidCatalog. Text of only spaces or a newline counts as
// empty. An optional value is checked once it is present: a source hash of "" is refused, while a
// removed game build passes.
TEST(ManagerReleaseTest, EachRuleReportsItsError) {
  struct Case {
    const char* name;
    std::function<void(ManagerReleaseDocument&)> change;
    // A std::string rather than a literal, because the message for the 129-character requirement
    // is put together at run time.
    std::string error;
  } cases[] = {
      {"schema case", [](ManagerReleaseDocument& d) { d.schema = "vqmods.Manager-release.v1"; },
       "InvalidCatalog: unsupported manager release schema: vqmods.Manager-release.v1"},
      {"schema trailing space", [](ManagerReleaseDocument& d) { d.schema += " "; },
       "InvalidCatalog: unsupported manager release schema: vqmods.manager-release.v1 "},
      {"generatedAt", [](ManagerReleaseDocument& d) { d.generated_at = "   "; },
       "InvalidCatalog: manager release generatedAt is empty"},
      {"name", [](ManagerReleaseDocument& d) { d.release.name = ""; },
       "InvalidCatalog: manager release name is empty"},
      {"version", [](ManagerReleaseDocument& d) { d.release.version = "0.1"; },
       "InvalidManifest: invalid version: 0.1"},
      {"channel", [](ManagerReleaseDocument& d) { d.release.channel = "\n"; },
       "InvalidCatalog: manager release channel is empty"},
      {"catalogUrl", [](ManagerReleaseDocument& d) { d.release.catalog_url = ""; },
       "InvalidCatalog: manager release catalogUrl is empty"},
      {"game build", [](ManagerReleaseDocument& d) { d.release.target_game_build = "1a"; },
       "InvalidManifest: invalid targetGameBuild: 1a"},
      {"no game build", [](ManagerReleaseDocument& d) { d.release.target_game_build.reset(); },
       "ok"},
      {"dependency id", [](ManagerReleaseDocument& d) { d.release.dependencies["A"] = "*"; },
       "InvalidManifest: invalid manifest id: A"},
      {"dependency requirement",
       [](ManagerReleaseDocument& d) { d.release.dependencies["ab"] = std::string(129, '1'); },
       "InvalidCatalog: invalid manager release dependency requirement: ab -> " +
           std::string(129, '1')},
      {"no platforms", [](ManagerReleaseDocument& d) { d.release.platforms.clear(); },
       "InvalidCatalog: manager release contains no platforms"},
      {"platform id", [](ManagerReleaseDocument& d) { d.release.platforms[1].id = "arm 64"; },
       "InvalidCatalog: invalid manager release platform id: arm 64"},
      {"platform label", [](ManagerReleaseDocument& d) { d.release.platforms[0].label = " "; },
       "InvalidCatalog: manager release platform label is empty"},
      {"platform url", [](ManagerReleaseDocument& d) { d.release.platforms[0].download_url = ""; },
       "InvalidCatalog: manager release downloadUrl is empty"},
      {"platform sha", [](ManagerReleaseDocument& d) { d.release.platforms[1].sha256 = "x"; },
       "InvalidCatalog: invalid sha256: x"},
      {"source sha",
       [](ManagerReleaseDocument& d) { d.release.platforms[0].source_executable_sha256 = ""; },
       "InvalidCatalog: invalid sha256: "},
      {"artifact status",
       [](ManagerReleaseDocument& d) { d.release.platforms[0].artifact_status = " "; },
       "InvalidCatalog: manager release artifactStatus is empty"},
      {"unchecked notes and urls",
       [](ManagerReleaseDocument& d) {
         // None of these three changes is an error: a note may be empty, catalogUrl only has to be
         // non-blank, and downloadEnabled may be unset.
         d.release.notes = {""};
         d.release.catalog_url = "not a url";
         d.release.platforms[0].download_enabled.reset();
       },
       "ok"},
  };
  for (const Case& c : cases) {
    // Reads a new document for each case, so that one case's change cannot leak into the next.
    ManagerReleaseDocument d = release_document();
    c.change(d);
    EXPECT_EQ(error_text(validate_manager_release(d)), c.error) << c.name;
  }
}

// Breaks several rules at once and expects the error of the earliest one. Moving a check in the
// validator changes which message the user sees, and these cases catch that.
TEST(ManagerReleaseTest, FirstRuleWinsWhereTwoFaultsMeet) {
  struct Case {
    const char* name;
    std::function<void(ManagerReleaseDocument&)> change;
    std::string error;
  } cases[] = {
      {"schema before everything",
       [](ManagerReleaseDocument& d) {
         // Breaks five rules together, and only the schema error may come back.
         d.schema = "x";
         d.generated_at = "";
         d.release.name = "";
         d.release.version = "";
         d.release.platforms.clear();
       },
       "InvalidCatalog: unsupported manager release schema: x"},
      {"version before channel",
       [](ManagerReleaseDocument& d) {
         d.release.version = "1";
         d.release.channel = "";
       },
       "InvalidManifest: invalid version: 1"},
      {"catalogUrl before game build",
       [](ManagerReleaseDocument& d) {
         d.release.catalog_url = " ";
         d.release.target_game_build = "x";
       },
       "InvalidCatalog: manager release catalogUrl is empty"},
      // The second platform's other fields are not looked at.
      {"duplicate id ignoring case",
       [](ManagerReleaseDocument& d) {
         // Differs from the first platform's "windows-x64" only in case, so the two collide. The
         // message carries the spelling of the later entry.
         d.release.platforms[1].id = "Windows-X64";
         d.release.platforms[1].label = "";
       },
       "InvalidCatalog: duplicate manager release platform: Windows-X64"},
      {"first platform entirely before the second",
       [](ManagerReleaseDocument& d) {
         // The status is checked late within a platform and the id early. Getting the status error
         // shows that the validator finishes one platform before it starts the next, instead of
         // checking one field across all platforms.
         d.release.platforms[0].artifact_status = "";
         d.release.platforms[1].id = "";
       },
       "InvalidCatalog: manager release artifactStatus is empty"},
      {"sha before source sha before artifact status",
       [](ManagerReleaseDocument& d) {
         d.release.platforms[0].source_executable_sha256 = "y";
         d.release.platforms[0].artifact_status = "";
       },
       "InvalidCatalog: invalid sha256: y"},
  };
  for (const Case& c : cases) {
    ManagerReleaseDocument d = release_document();
    c.change(d);
    EXPECT_EQ(error_text(validate_manager_release(d)), c.error) << c.name;
  }
}

// The base fixture supplies dir_ and write(), whose result the tests use as the path to load.
class ManagerReleaseLoadTest : public testing::DocumentFileTest {};

// Fails the load at each stage in turn: opening the file, decoding UTF-8, parsing JSON and
// validating. The first two give Io and the third InvalidJson, while a validation error comes
// through unchanged.
TEST_F(ManagerReleaseLoadTest, LoadsFromFilesAndReportsEachStage) {
  auto loaded = load_manager_release_from_file(write("latest.json", kRelease));
  ASSERT_TRUE(loaded.ok()) << format_manager_error(loaded.error());
  // Both sides stem from the same text, so this shows that going through a file alters nothing.
  EXPECT_EQ(*loaded, release_document());

  // Not written by this test, so the load has nothing to open. The error must carry this path.
  const os::Path missing = dir_ / "missing.json";
  auto gone = load_manager_release_from_file(missing);
  ASSERT_FALSE(gone.ok());
  ASSERT_TRUE(gone.error().is<err::Io>());
  EXPECT_EQ(gone.error().as<err::Io>()->path, missing);

  // The byte 0xFF cannot occur in UTF-8. The result is Io, not InvalidJson, so the encoding is
  // settled before the text counts as JSON.
  const os::Path latin1 = write("latin1.json", "{\"schema\": \"\xff\"}");
  auto bad_utf8 = load_manager_release_from_file(latin1);
  ASSERT_FALSE(bad_utf8.ok());
  ASSERT_TRUE(bad_utf8.error().is<err::Io>());
  EXPECT_EQ(bad_utf8.error().as<err::Io>()->source.message, "stream did not contain valid UTF-8");

  const os::Path broken = write("broken.json", "{");
  auto not_json = load_manager_release_from_file(broken);
  ASSERT_FALSE(not_json.ok());
  ASSERT_TRUE(not_json.error().is<err::InvalidJson>());
  EXPECT_EQ(not_json.error().as<err::InvalidJson>()->path, broken);

  // An empty platform list is fine for the reader and is refused only by validation, which shows
  // that the loader runs the validator too.
  auto invalid = load_manager_release_from_file(
      write("empty.json", R"({"schema": "vqmods.manager-release.v1", "generatedAt": "g",
        "release": {"name": "n", "version": "1.0.0", "channel": "c", "platforms": [],
                    "catalogUrl": "u"}})"));
  EXPECT_EQ(error_text(invalid), "InvalidCatalog: manager release contains no platforms");
}

}  // namespace
}  // namespace vq
