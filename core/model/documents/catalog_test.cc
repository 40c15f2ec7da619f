/*
 * Checks how a catalog is read from JSON, written back, validated, searched and loaded from a
 * file. Reading judges shape alone (keys, types, array lengths), validation then judges the
 * contents of a finished record, and loading from a file runs both, so an expected error belongs
 * to one of these stages. The sample document is parsed anew for each use, which lets a test alter
 * its own copy. The validation tables break one rule in a valid record to pin its message, or two
 * rules to pin which is checked first. Since the tables compare error texts whole, a reworded
 * message, a renamed or reordered field or a moved check shows up here.
 */
#include "core/model/documents/catalog.h"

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

// The lower-case digest of the sample's brightsky latest and skylib entries. It has 64 hex digits,
// so the substr(1) used further down leaves 63 and must be refused.
const std::string kShaA = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// Kept in upper case on purpose: the validator has to accept hex digits of either case, and this
// value is what proves it.
const std::string kShaB = "2C26B46B68FFC68FF99B453C1D30413413422D706483BFA0F98A5E886266E7AE";

// A catalog as the service publishes it: a pinned runtime, the framework,
// a manager release and mods with versions, dependencies, artifacts,
// entrypoints and a mod-config declaration.
constexpr const char* kFullCatalog = R"({
  "schema": "vqmods.catalog.v1",
  "generatedAt": "2024-06-01T12:00:00Z",
  "apiVersion": "1",
  "baseUrl": "https://mods.example.invalid",
  "gameBuildCompatibilityUrl": "https://mods.example.invalid/api/v1/builds.json",
  "supportedGameBuilds": ["18342117", "18342200"],
  "runtime": {
    "schema": "velquarra.runtime-profile.v1",
    "id": "ue4ss-3.0.1-velquarra-18342117",
    "status": "pinned",
    "runtime": {
      "id": "ue4ss", "name": "UE4SS", "channel": "stable", "version": "3.0.1",
      "gitSha": "a1b2c3d4e5f6", "buildConfiguration": "Game__Shipping__Win64",
      "upstreamRepository": "https://example.invalid/ue4ss", "upstreamRelease": "v3.0.1"
    },
    "targetGame": {"name": "Velquarra", "build": "18342117", "engineVersion": "5.1"},
    "asset": {
      "fileName": "UE4SS_v3.0.1.zip",
      "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
      "sizeBytes": 4718592,
      "localSourcePath": "runtime/UE4SS_v3.0.1.zip",
      "downloadUrl": "https://example.invalid/UE4SS_v3.0.1.zip"
    },
    "installLayout": {
      "kind": "win64-flat",
      "gameExecutableDirectory": "Quendrix/Binaries/Win64",
      "modsDirectory": "Quendrix/Binaries/Win64/Mods",
      "modsFile": "Quendrix/Binaries/Win64/Mods/mods.txt",
      "logFile": "Quendrix/Binaries/Win64/UE4SS.log",
      "requiredFiles": ["dwmapi.dll", "UE4SS.dll"],
      "optionalFiles": []
    },
    "managerPolicy": {
      "installUe4ss": true, "installFramework": true, "exposeUe4ssToUsers": false,
      "allowManualRuntimeSelection": false, "defaultModsPathMode": "ue4ss-mods-folder",
      "baseGameMutationPolicy": "runtime-files-only"
    },
    "verifiedCapabilities": {"lua-mods": {"status": "verified", "description": "Loads Lua mods"}},
    "validation": {"lastVerified": "2024-05-01", "evidence": ["evidence/launch.log"]}
  },
  "framework": {
    "id": "velquarra.framework",
    "name": "Velquarra Framework",
    "version": "0.4.2",
    "targetGameBuild": "18342117",
    "packageUrl": "https://mods.example.invalid/files/framework-0.4.2.zip",
    "sizeBytes": 20480,
    "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
    "artifactStatus": "published",
    "downloadEnabled": true,
    "apiUrl": "https://mods.example.invalid/api/v1/framework"
  },
  "manager": {
    "name": "vqmodmanager",
    "version": "0.1.24",
    "channel": "stable",
    "platform": "windows-x64",
    "downloadUrl": "https://mods.example.invalid/files/vqmodmanager-0.1.24.zip",
    "sha256": "2C26B46B68FFC68FF99B453C1D30413413422D706483BFA0F98A5E886266E7AE",
    "targetGameBuild": "18342117",
    "dependencies": {"velquarra.framework": ">=0.4.0"}
  },
  "mods": [
    {
      "id": "brightsky",
      "name": "Bright Sky",
      "summary": "A brighter sky.",
      "authors": ["Ayla", "Brem"],
      "tags": ["visual"],
      "detailUrl": "https://mods.example.invalid/mods/brightsky",
      "latest": {
        "version": "1.2.0",
        "targetGameBuild": "18342117",
        "packageUrl": "https://mods.example.invalid/files/brightsky-1.2.0.zip",
        "packageSizeBytes": 4096,
        "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
        "artifactStatus": "published",
        "dependencies": {"velquarra.framework": ">=0.4.0", "skylib": "=2.0.1"},
        "entrypoints": [{"type": "ue4ss-lua", "path": "Scripts/main.lua"},
                        {"type": "pak", "path": "Paks/brightsky_P.pak", "optional": true}],
        "modConfig": {
          "schema": "vqmods.mod-config.v1",
          "file": "config/settings.json",
          "settings": [{"id": "glow", "label": "Glow", "type": "select", "default": "soft",
                        "requiresRestart": true,
                        "options": [{"value": "soft", "label": "Soft"},
                                    {"value": "strong", "label": "Strong"}]}]
        },
        "publishedAt": "2024-05-30",
        "status": "approved"
      },
      "versions": [
        {"version": "1.1.0", "targetGameBuild": "18342117",
         "packageUrl": "https://mods.example.invalid/files/brightsky-1.1.0.zip",
         "sizeBytes": 4000, "sha256": "2C26B46B68FFC68FF99B453C1D30413413422D706483BFA0F98A5E886266E7AE",
         "downloadEnabled": false},
        {"version": "1.0.0-beta.1", "targetGameBuild": "18342000"}
      ]
    },
    {
      "id": "skylib",
      "name": "Sky Library",
      "latest": ["2.0.1", "18342117", "https://mods.example.invalid/files/skylib.zip", null,
                 "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"],
      "versions": []
    },
    {"id": "9lives", "name": "Nine Lives", "description": null, "latest": null}
  ]
})";

// Parses the sample on every call, so callers get a record of their own to change. A gtest ASSERT
// needs a void function, hence the EXPECT here and an empty Catalog as the fallback when reading
// fails.
Catalog full_catalog() {
  auto c = read_record_document(kFullCatalog, catalog_decl());
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : format_json_read_error(c.error()));
  return c.ok() ? *c : Catalog{};
}

// Returns the keys in the order the object holds them. The expected lists are in alphabetical
// order, so comparing against them checks the order of the written keys as well as their presence.
std::vector<std::string> keys_of(const JsonValue& object) {
  std::vector<std::string> keys;
  for (const auto& member : object.as_object()) keys.push_back(member.key);
  return keys;
}

// --- the whole document ----------------------------------------------------

TEST(CatalogTest, FullCatalogReadsAndValidates) {
  // The sample mixes the accepted spellings of a version: full objects, an object with just the
  // two required keys, a positional array and null. The checks below follow each of them into the
  // record.
  const Catalog c = full_catalog();
  EXPECT_EQ(error_text(validate_catalog(c)), "ok");
  // Stops the test here if a block is absent, because the lines below dereference these optionals.
  ASSERT_TRUE(c.runtime && c.framework && c.manager);
  EXPECT_EQ(c.framework->package_size_bytes, 20480u);  // from "sizeBytes"
  EXPECT_EQ(c.manager->dependencies.at("velquarra.framework"), ">=0.4.0");
  ASSERT_EQ(c.mods.size(), 3u);
  const CatalogMod& bright = c.mods[0];
  ASSERT_TRUE(bright.latest && bright.latest->mod_config);
  EXPECT_EQ(bright.latest->entrypoints.size(), 2u);
  EXPECT_TRUE(bright.latest->entrypoints[1].optional);
  // The sample's latest has no downloadEnabled key, which must stay distinct from an explicit
  // false such as the one in the first listed version.
  EXPECT_EQ(bright.latest->download_enabled, std::nullopt);
  EXPECT_EQ(bright.versions[0].download_enabled, std::optional<bool>(false));
  EXPECT_EQ(bright.versions[0].package_size_bytes, 4000u);
  // The second listed version gives just version and targetGameBuild, the two keys a version can't
  // do without.
  EXPECT_FALSE(bright.versions[1].package_url.has_value());
  // A positional "latest": the fields it leaves off take none or empty.
  const CatalogVersion& sky = *c.mods[1].latest;
  EXPECT_EQ(sky.version, "2.0.1");
  EXPECT_EQ(sky.sha256, kShaA);
  // The array runs version, targetGameBuild, packageUrl, packageSizeBytes, sha256. Its fourth
  // element is null, so the size is none while the digest after it still lands in the right field.
  EXPECT_FALSE(sky.package_size_bytes.has_value());
  EXPECT_TRUE(sky.dependencies.empty());
  // The third mod spells out null for latest and description. For an optional field that reads the
  // same as leaving the key out.
  EXPECT_FALSE(c.mods[2].latest.has_value());
  EXPECT_FALSE(c.mods[2].description.has_value());
}

TEST(CatalogTest, WrittenFormReadsBackToTheSameRecord) {
  const Catalog c = full_catalog();
  // The printed text is compared with a second printing and not with the sample, since writing
  // changes the spelling: sizeBytes becomes packageSizeBytes, the positional version becomes an
  // object and absent fields appear as null.
  const std::string printed = write_json_pretty(write_catalog_json(c));
  auto again = read_record_document(printed, catalog_decl());
  ASSERT_TRUE(again.ok()) << format_json_read_error(again.error());
  EXPECT_EQ(*again, c);
  // Equal records alone would not show that the output is stable, so the text printed from the
  // second record must match the first printing too.
  EXPECT_EQ(write_json_pretty(write_catalog_json(*again)), printed);
}

TEST(CatalogTest, WritersWriteEveryKey) {
  const JsonValue written = write_catalog_json(full_catalog());
  // All ten fields of a catalog are written. A field added to the record has to be added to this
  // list, in its alphabetical place.
  EXPECT_EQ(keys_of(written),
            (std::vector<std::string>{"apiVersion", "baseUrl", "framework",
                                      "gameBuildCompatibilityUrl", "generatedAt", "manager", "mods",
                                      "runtime", "schema", "supportedGameBuilds"}));
  const JsonValue& framework = *written.find("framework");
  EXPECT_EQ(keys_of(framework),
            (std::vector<std::string>{"apiUrl", "artifactStatus", "downloadEnabled", "id", "name",
                                      "packageSizeBytes", "packageUrl", "sha256", "targetGameBuild",
                                      "version"}));
  // The sample gives 20480 under sizeBytes. The reader takes either name, the writer uses
  // packageSizeBytes alone.
  EXPECT_EQ(*framework.find("packageSizeBytes"), JsonValue(20480));
  EXPECT_EQ(keys_of(*written.find("manager")),
            (std::vector<std::string>{"apiUrl", "artifactStatus", "channel", "dependencies",
                                      "downloadEnabled", "downloadUrl", "name", "platform",
                                      "sha256", "targetGameBuild", "version"}));
  // The sample's manager leaves downloadEnabled out. It is still written, as null, so a consumer
  // finds the same set of keys in every manager block.
  EXPECT_TRUE(written.find("manager")->find("downloadEnabled")->is_null());

  const JsonValue& bright = written.find("mods")->as_array()[0];
  const JsonValue& latest = *bright.find("latest");
  EXPECT_EQ(keys_of(latest), (std::vector<std::string>{
                                 "artifactStatus", "dependencies", "downloadEnabled", "entrypoints",
                                 "modConfig", "packageSizeBytes", "packageUrl", "publishedAt",
                                 "sha256", "status", "targetGameBuild", "version"}));
  EXPECT_TRUE(latest.find("downloadEnabled")->is_null());  // none, never false
  // The first listed version gave its size as sizeBytes 4000 and downloadEnabled as false, so this
  // checks the renaming inside a nested version and that a real false survives.
  const JsonValue& older = bright.find("versions")->as_array()[0];
  EXPECT_EQ(*older.find("packageSizeBytes"), JsonValue(4000));
  EXPECT_FALSE(older.contains("sizeBytes"));
  EXPECT_EQ(*older.find("downloadEnabled"), JsonValue(false));

  const JsonValue& nine = written.find("mods")->as_array()[2];
  // Absent single values and the absent latest are written as null.
  for (const char* key : {"summary", "description", "detailUrl", "apiUrl", "latest"}) {
    EXPECT_TRUE(nine.find(key)->is_null()) << key;
  }
  // Absent lists are written as empty arrays instead of null. The difference matters for reading
  // back: the reader refuses null where it expects a sequence, as the cases for mods and
  // entrypoints show.
  for (const char* key : {"authors", "tags", "versions"}) {
    EXPECT_EQ(*nine.find(key), JsonValue::array()) << key;
  }
}

TEST(CatalogTest, MinimalCatalogTakesDefaultsAndIsWrittenInFull) {
  // Three spellings of the smallest catalog: the two required keys, the same two by position, and
  // the optional blocks given as null. The odd schema and the empty generatedAt pass because
  // reading does not look at their contents; validate_catalog does.
  for (const char* text : {R"({"schema": "anything", "generatedAt": ""})", R"(["anything", ""])",
                           R"({"schema": "anything", "generatedAt": "", "runtime": null,
                               "framework": null, "manager": null})"}) {
    auto c = read_record_document(text, catalog_decl());
    ASSERT_TRUE(c.ok()) << text << ": " << format_json_read_error(c.error());
    EXPECT_FALSE(c->runtime || c->framework || c->manager) << text;
    EXPECT_TRUE(c->mods.empty() && c->supported_game_builds.empty()) << text;
    const JsonValue written = write_catalog_json(*c);
    // Ten is the number of catalog fields. Two were given, the other eight are filled in: six as
    // null and two as empty arrays.
    EXPECT_EQ(written.size(), 10u);
    for (const char* key : {"apiVersion", "baseUrl", "runtime", "framework", "manager",
                            "gameBuildCompatibilityUrl"}) {
      EXPECT_TRUE(written.find(key)->is_null()) << key;
    }
    EXPECT_EQ(*written.find("mods"), JsonValue::array());
    EXPECT_EQ(*written.find("supportedGameBuilds"), JsonValue::array());
  }
}

TEST(CatalogTest, BlocksWithOnlyRequiredKeysRoundTrip) {
  // The framework's required keys are version, packageUrl and sha256. Values such as "u" and "s"
  // are enough, as neither the URL nor the digest is judged while reading.
  auto f = read_record_document(R"({"version": "1.0.0", "packageUrl": "u", "sha256": "s"})",
                                catalog_framework_decl());
  ASSERT_TRUE(f.ok());
  const JsonValue fw = write_catalog_framework_json(*f);
  EXPECT_EQ(fw.size(), 10u);
  // Of the ten written keys three carry the given values, which leaves seven nulls. The loop adds
  // each is_null() result as 0 or 1.
  int nulls = 0;
  for (const auto& m : fw.as_object()) nulls += m.value.is_null();
  EXPECT_EQ(nulls, 7);
  auto f2 = read_record_document(write_json_compact(fw), catalog_framework_decl());
  ASSERT_TRUE(f2.ok());
  EXPECT_EQ(*f2, *f);

  // The six elements are name, version, channel, platform, downloadUrl and sha256, which come
  // first among the eleven fields. Because the required ones lead, an array may stop after them
  // and the remaining five take their defaults.
  auto m = read_record_document(R"(["n", "1.0.0", "c", "p", "u", "s"])", catalog_manager_decl());
  ASSERT_TRUE(m.ok()) << format_json_read_error(m.error());
  EXPECT_TRUE(m->dependencies.empty());
  EXPECT_FALSE(m->target_game_build || m->artifact_status || m->download_enabled || m->api_url);
  auto m2 = read_record_document(write_json_compact(write_catalog_manager_json(*m)),
                                 catalog_manager_decl());
  ASSERT_TRUE(m2.ok());
  EXPECT_EQ(*m2, *m);

  // A mod needs only id and name. Its written form holds nulls for the optional values and empty
  // arrays for the lists, and reading that must give the same record as the short input.
  auto mod = read_record_document(R"({"id": "ab", "name": "AB"})", catalog_mod_decl());
  ASSERT_TRUE(mod.ok());
  auto mod2 =
      read_record_document(write_json_compact(write_catalog_mod_json(*mod)), catalog_mod_decl());
  ASSERT_TRUE(mod2.ok());
  EXPECT_EQ(*mod2, *mod);
}

// --- reading ---------------------------------------------------------------

TEST(CatalogReadTest, VersionReadingErrors) {
  // sizeBytes is a second name for packageSizeBytes, so giving both, or either one twice, is a
  // duplicate, reported under packageSizeBytes. A null counts as given: null followed by sizeBytes
  // 10 is refused too. For arrays the message tells where the input ran out: with only "1.0.0"
  // present, element 1, targetGameBuild, is missing, hence length 1. Key names are case-sensitive,
  // and the unknown-field message lists both size names, making thirteen names for twelve fields.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"version": "1.0.0", "targetGameBuild": "1", "sizeBytes": 1, "packageSizeBytes": 1})",
       "duplicate field `packageSizeBytes`"},
      {R"({"version": "1.0.0", "targetGameBuild": "1", "packageSizeBytes": 1, "sizeBytes": 1})",
       "duplicate field `packageSizeBytes`"},
      {R"({"version": "1.0.0", "targetGameBuild": "1", "packageSizeBytes": null, "sizeBytes": 10})",
       "duplicate field `packageSizeBytes`"},
      {R"({"version": "1.0.0", "targetGameBuild": "1", "sizeBytes": 1, "sizeBytes": 1})",
       "duplicate field `packageSizeBytes`"},
      {R"({})", "missing field `version`"},
      {R"({"targetGameBuild": "1"})", "missing field `version`"},
      {R"({"version": "1.0.0"})", "missing field `targetGameBuild`"},
      {R"([])", "invalid length 0, expected struct CatalogVersion with 12 elements"},
      {R"(["1.0.0"])", "invalid length 1, expected struct CatalogVersion with 12 elements"},
      {R"({"version": "1.0.0", "targetGameBuild": "1", "dependencies": null})",
       "invalid type: null, expected a map"},
      {R"({"version": "1.0.0", "targetGameBuild": "1", "entrypoints": null})",
       "invalid type: null, expected a sequence"},
      {R"({"version": "1.0.0", "targetGameBuild": "1", "dependencies": {"a": 1}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"version": "1.0.0", "targetGameBuild": "1", "packageSizeBytes": -1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"version": "1.0.0", "targetGameBuild": "1", "Version": "x"})",
       "unknown field `Version`, expected one of `version`, `targetGameBuild`, `packageUrl`, "
       "`packageSizeBytes`, `sizeBytes`, `sha256`, `artifactStatus`, `downloadEnabled`, "
       "`dependencies`, `entrypoints`, `modConfig`, `publishedAt`, `status`"},
  };
  // The input text is attached to each check, since the expected message alone would not tell
  // which of the repeated cases failed.
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(c.text, catalog_version_decl()), c.error) << c.text;
  }
  // On its own the second name is accepted, and its value comes back out under packageSizeBytes.
  auto v = read_record_document(R"({"version": "1.0.0", "targetGameBuild": "1", "sizeBytes": 10})",
                                catalog_version_decl());
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->package_size_bytes, 10u);
  EXPECT_EQ(*write_catalog_version_json(*v).find("packageSizeBytes"), JsonValue(10));
  EXPECT_FALSE(write_catalog_version_json(*v).contains("sizeBytes"));
  // Two elements are the shortest array a version accepts.
  auto two = read_record_document(R"(["1.0.0", "1"])", catalog_version_decl());
  ASSERT_TRUE(two.ok());
  // Comparing with a default-built record that has just these two fields set covers all the other
  // fields at once: each must have its default value.
  CatalogVersion expected;
  expected.version = "1.0.0";
  expected.target_game_build = "1";
  EXPECT_EQ(*two, expected);
}

TEST(CatalogReadTest, FrameworkReadingErrors) {
  // Holds the required members without the surrounding braces, so a case can append more members
  // and close the object itself.
  const std::string base = R"("version": "1.0.0", "packageUrl": "u", "sha256": "s")";
  struct Case {
    // A std::string, because many of the inputs are put together from base at run time.
    std::string text;
    // For a short array the reported length is the index of the first required element that is
    // missing, not the number of elements given. [null, null, "1.0.0"] has three, but index 3,
    // targetGameBuild, is optional and may be absent; the reader stops at index 4, packageUrl, and
    // reports length 4. In the same way ["a", "b"] lacks version at index 2 and reports 2.
    const char* error;
  } cases[] = {
      {"{" + base + R"(, "packageSizeBytes": 1, "sizeBytes": 1})",
       "duplicate field `packageSizeBytes`"},
      {"{" + base + R"(, "sizeBytes": 1, "packageSizeBytes": 1})",
       "duplicate field `packageSizeBytes`"},
      {"{" + base + R"(, "sizeBytes": 1, "sizeBytes": 2})", "duplicate field `packageSizeBytes`"},
      {R"({"packageUrl": "u"})", "missing field `version`"},
      {R"({"version": "1.0.0", "sha256": "s"})", "missing field `packageUrl`"},
      {"{" + base + R"(, "packageSizeBytes": -1})", "invalid value: integer `-1`, expected u64"},
      {"{" + base + R"(, "packageSizeBytes": 1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {"{" + base + R"(, "packageSizeBytes": "10"})", "invalid type: string \"10\", expected u64"},
      {"{" + base + R"(, "Version": "1.0.0"})",
       "unknown field `Version`, expected one of `id`, `name`, `version`, `targetGameBuild`, "
       "`packageUrl`, `packageSizeBytes`, `sizeBytes`, `sha256`, `artifactStatus`, "
       "`downloadEnabled`, `apiUrl`"},
      {R"([null, null, "1.0.0"])",
       "invalid length 4, expected struct CatalogFramework with 10 elements"},
      {R"([null, null, "1.0.0", null, "u", null])",
       "invalid length 6, expected struct CatalogFramework with 10 elements"},
      {R"(["a", "b"])", "invalid length 2, expected struct CatalogFramework with 10 elements"},
      {R"(7)", "invalid type: integer `7`, expected struct CatalogFramework"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(c.text, catalog_framework_decl()), c.error) << c.text;
  }
  // Seven elements reach sha256, the last required field, so the array may end here. The null
  // elements before it stand for id, name and targetGameBuild, which are optional.
  auto seven =
      read_record_document(R"([null, null, "1.0.0", null, "u", 5, "s"])", catalog_framework_decl());
  ASSERT_TRUE(seven.ok());
  EXPECT_EQ(seven->package_size_bytes, 5u);
  EXPECT_FALSE(seven->artifact_status || seven->download_enabled || seven->api_url);

  // A size of 0 fits the u64 type and is read without complaint. It is validation that demands a
  // positive size, so the two stages must not be merged in expectations.
  auto zero =
      read_record_document("{" + base + R"(, "packageSizeBytes": 0, "downloadEnabled": null})",
                           catalog_framework_decl());
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->package_size_bytes, 0u);
  EXPECT_TRUE(write_catalog_framework_json(*zero).find("downloadEnabled")->is_null());
}

TEST(CatalogReadTest, ManagerReadingErrors) {
  // Unlike a version or the framework, a manager has no size field at all, so sizeBytes is an
  // unknown key here. Its dependencies may be left out but may not be null.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"name": "n", "version": "1.0.0", "platform": "p", "downloadUrl": "u"})",
       "missing field `channel`"},
      {R"(["n", "1.0.0", "c", "p", "u"])",
       "invalid length 5, expected struct CatalogManager with 11 elements"},
      {R"({"name": "n", "version": "1.0.0", "channel": "c", "platform": "p", "downloadUrl": "u",
          "sha256": "s", "sizeBytes": 1})",
       "unknown field `sizeBytes`, expected one of `name`, `version`, `channel`, `platform`, "
       "`downloadUrl`, `sha256`, `targetGameBuild`, `dependencies`, `artifactStatus`, "
       "`downloadEnabled`, `apiUrl`"},
      {R"({"name": "n", "version": "1.0.0", "channel": "c", "platform": "p", "downloadUrl": "u",
          "sha256": "s", "dependencies": null})",
       "invalid type: null, expected a map"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(c.text, catalog_manager_decl()), c.error) << c.text;
  }
  // Repeated keys are treated differently by level: a repeated field of a record is an error, but
  // a repeated key inside the dependencies map is accepted and the later value replaces the
  // earlier one.
  auto m = read_record_document(
      R"({"name": "n", "version": "1.0.0", "channel": "c", "platform": "p", "downloadUrl": "u",
          "sha256": "s", "dependencies": {"ab": ">=1.0.0", "ab": ">=2.0.0"}})",
      catalog_manager_decl());
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->dependencies, (DependencyMap{{"ab", ">=2.0.0"}}));
}

TEST(CatalogReadTest, CatalogAndModReadingErrors) {
  // An error deep inside the document comes back with the message of the innermost record, so a
  // short array in a mod's versions speaks of CatalogVersion and not of Catalog. The last cases
  // fail on the JSON itself: a leading byte order mark is not skipped, and nothing but blanks may
  // follow the closing brace.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"(["vqmods.catalog.v1"])", "invalid length 1, expected struct Catalog with 10 elements"},
      {R"({"schema": "s", "generatedAt": "g", "mods": null})",
       "invalid type: null, expected a sequence"},
      {R"({"schema": "s", "generatedAt": "g", "Mods": []})",
       "unknown field `Mods`, expected one of `schema`, `generatedAt`, `apiVersion`, `baseUrl`, "
       "`runtime`, `framework`, `manager`, `gameBuildCompatibilityUrl`, `supportedGameBuilds`, "
       "`mods`"},
      {R"({"schema": "s", "generatedAt": "g", "runtime": 1})",
       "invalid type: integer `1`, expected struct RuntimeProfile"},
      {R"({"schema": "s", "generatedAt": "g", "framework": nul})", "expected ident"},
      {R"({"schema": "s", "generatedAt": "g", "mods": [{"id": "ab", "name": "A"}, {"Id": "x"}]})",
       "unknown field `Id`, expected one of `id`, `name`, `summary`, `description`, `authors`, "
       "`tags`, `detailUrl`, `apiUrl`, `latest`, `versions`"},
      {R"({"schema": "s", "generatedAt": "g", "mods": [["ab"]]})",
       "invalid length 1, expected struct CatalogMod with 10 elements"},
      {R"({"schema": "s", "generatedAt": "g", "mods": [{"id": "ab", "name": "A",
           "versions": [{"version": "1.0.0", "targetGameBuild": "1"}, ["1.0.0"]]}]})",
       "invalid length 1, expected struct CatalogVersion with 12 elements"},
      {R"(null)", "invalid type: null, expected struct Catalog"},
      {"\xEF\xBB\xBF{\"schema\": \"s\", \"generatedAt\": \"g\"}", "expected value"},
      {R"({"schema": "s", "generatedAt": "g"} x)", "trailing characters"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(c.text, catalog_decl()), c.error) << c.text;
  }
}

// --- version validation ----------------------------------------------------

CatalogVersion artifact_version() {
  // Builds a version that passes every rule even as a latest, so that a change made by a case is
  // the sole cause of the error it expects.
  CatalogVersion v;
  v.version = "1.2.0";
  v.target_game_build = "18342117";
  v.package_url = "https://mods.example.invalid/x.zip";
  v.sha256 = kShaA;
  v.package_size_bytes = 10;
  v.dependencies = {{"velquarra.framework", ">=0.4.0"}};
  v.entrypoints = {{EntrypointType::ue4ss_lua, "Scripts/main.lua", false}};
  // A valid mod config is taken from the sample instead of being built by hand. The assignment
  // copies it before the temporary catalog goes away at the end of the statement.
  v.mod_config = full_catalog().mods[0].latest->mod_config;
  return v;
}

TEST(CatalogVersionValidationTest, EachRuleReportsItsError) {
  // The rules these cases pin: a version needs three numeric parts, so "1.2" fails; a game build
  // needs at least one character and ASCII digits only; a URL or requirement counts as blank when
  // it holds nothing but white space, including the wide space U+3000 and the no-break space
  // U+00A0. A requirement is tested for blankness alone, which is why "^1" passes.
  struct Case {
    const char* name;
    std::function<void(CatalogVersion&)> change;
    // Passed on to the validator. A latest version must have both a URL and a digest, while a
    // listed one may lack both, but having one without the other is an error in either role.
    bool latest;
    // A std::string, because the digest case appends its bad value to the message.
    std::string error;
  } cases[] = {
      {"valid latest", [](CatalogVersion&) {}, true, "ok"},
      {"bad version", [](CatalogVersion& v) { v.version = "1.2"; }, true,
       "InvalidManifest: invalid version: 1.2"},
      {"empty game build", [](CatalogVersion& v) { v.target_game_build = ""; }, true,
       "InvalidManifest: invalid targetGameBuild: "},
      {"dotted game build", [](CatalogVersion& v) { v.target_game_build = "1.0"; }, false,
       "InvalidManifest: invalid targetGameBuild: 1.0"},
      {"non-ASCII digit build", [](CatalogVersion& v) { v.target_game_build = "1\xD9\xA3"; }, false,
       "InvalidManifest: invalid targetGameBuild: 1\xD9\xA3"},
      {"latest without artifact",
       [](CatalogVersion& v) {
         // Both halves of the artifact are removed. The next case makes the same change with the
         // latest flag off and expects success.
         v.package_url.reset();
         v.sha256.reset();
       },
       true, "InvalidCatalog: catalog version artifact metadata is incomplete: brightsky 1.2.0"},
      {"listed version without artifact, size 0 ignored",
       [](CatalogVersion& v) {
         v.package_url.reset();
         v.sha256.reset();
         // The positive-size rule belongs to the artifact. With no URL and no digest there is
         // nothing to measure, so even 0 is let through.
         v.package_size_bytes = 0;
       },
       false, "ok"},
      {"url only", [](CatalogVersion& v) { v.sha256.reset(); }, false,
       "InvalidCatalog: catalog version artifact metadata is incomplete: brightsky 1.2.0"},
      {"sha only", [](CatalogVersion& v) { v.package_url.reset(); }, true,
       "InvalidCatalog: catalog version artifact metadata is incomplete: brightsky 1.2.0"},
      {"blank url", [](CatalogVersion& v) { v.package_url = " \t\u3000"; }, true,
       "InvalidCatalog: catalog packageUrl is empty"},
      {"bad sha", [](CatalogVersion& v) { v.sha256 = kShaA.substr(1); }, true,
       "InvalidCatalog: invalid sha256: " + kShaA.substr(1)},
      {"upper-case sha", [](CatalogVersion& v) { v.sha256 = kShaB; }, true, "ok"},
      {"size 0", [](CatalogVersion& v) { v.package_size_bytes = 0; }, true,
       "InvalidCatalog: catalog version packageSizeBytes must be positive: brightsky 1.2.0"},
      {"no size", [](CatalogVersion& v) { v.package_size_bytes.reset(); }, true, "ok"},
      {"bad dependency id", [](CatalogVersion& v) { v.dependencies["Sky"] = ">=1.0.0"; }, true,
       "InvalidManifest: invalid manifest id: Sky"},
      {"empty dependency id", [](CatalogVersion& v) { v.dependencies[""] = ">=1.0.0"; }, true,
       "InvalidManifest: id is empty"},
      {"blank requirement", [](CatalogVersion& v) { v.dependencies["skylib"] = " \u00A0"; }, true,
       "InvalidCatalog: catalog dependency requirement is empty: brightsky -> skylib"},
      {"meaningless requirement passes", [](CatalogVersion& v) { v.dependencies["skylib"] = "^1"; },
       true, "ok"},
      {"unsafe entrypoint",
       [](CatalogVersion& v) {
         // Added after a valid entrypoint, so the case fails if the validator looks at the first
         // entry only. The error is of the path's own kind and does not name the mod.
         v.entrypoints.push_back({EntrypointType::pak, "../x.pak", false});
       },
       true, "UnsafePackagePath: ../x.pak"},
      {"no entrypoints", [](CatalogVersion& v) { v.entrypoints.clear(); }, true, "ok"},
      {"bad mod config", [](CatalogVersion& v) { v.mod_config->settings.clear(); }, true,
       "InvalidCatalog: catalog modConfig is invalid for brightsky 1.2.0: "
       "modConfig.settings must not be empty"},
      {"unsafe mod config file", [](CatalogVersion& v) { v.mod_config->file = "/abs.json"; }, true,
       "InvalidCatalog: catalog modConfig is invalid for brightsky 1.2.0: "
       "unsafe package path: /abs.json"},
      {"free text never validated",
       [](CatalogVersion& v) {
         // An empty artifactStatus or status and a blank publishedAt are carried as they are.
         // Turning downloads off does not make the version invalid either.
         v.artifact_status = "";
         v.published_at = " ";
         v.status = "";
         v.download_enabled = false;
       },
       true, "ok"},
  };
  for (const Case& c : cases) {
    // Every case starts from a new version, so one case's change can't leak into the next.
    CatalogVersion v = artifact_version();
    c.change(v);
    // The id is passed separately because a version does not know its mod. The validator uses it
    // in messages, such as "brightsky 1.2.0".
    EXPECT_EQ(error_text(validate_catalog_version("brightsky", v, c.latest)), c.error) << c.name;
  }
}

TEST(CatalogVersionValidationTest, FirstRuleWinsWhereTwoFaultsMeet) {
  // Each case breaks two rules and expects the message of the earlier one. Together they fix the
  // order: version, game build, URL, digest, size, dependencies, entrypoints, mod config.
  struct Case {
    const char* name;
    std::function<void(CatalogVersion&)> change;
    std::string error;
  } cases[] = {
      {"version before game build",
       [](CatalogVersion& v) {
         v.version = "x";
         v.target_game_build = "y";
       },
       "InvalidManifest: invalid version: x"},
      // A version checks the digest before the size (the framework does the opposite).
      {"sha before size",
       [](CatalogVersion& v) {
         v.sha256 = "bad";
         v.package_size_bytes = 0;
       },
       "InvalidCatalog: invalid sha256: bad"},
      {"url before sha",
       [](CatalogVersion& v) {
         // An empty URL is still a present one, so the version counts as complete and goes on to
         // the blank check, which comes ahead of the digest.
         v.package_url = "";
         v.sha256 = "bad";
       },
       "InvalidCatalog: catalog packageUrl is empty"},
      // Keys are visited in byte order: "Zed" sorts before "skylib".
      {"dependencies in key order",
       [](CatalogVersion& v) {
         // The entry that must be reported second is inserted first. If the map kept insertion
         // order, the blank requirement of skylib would be the error.
         v.dependencies["skylib"] = " ";
         v.dependencies["Zed"] = ">=1.0.0";
       },
       "InvalidManifest: invalid manifest id: Zed"},
      {"dependencies before entrypoints",
       [](CatalogVersion& v) {
         v.dependencies["skylib"] = "";
         v.entrypoints[0].path = "/x";
       },
       "InvalidCatalog: catalog dependency requirement is empty: brightsky -> skylib"},
      {"entrypoints before mod config",
       [](CatalogVersion& v) {
         // The entrypoint is changed in place, so the count stays the same and the path is the
         // only thing wrong with it.
         v.entrypoints[0].path = "/x";
         v.mod_config->settings.clear();
       },
       "UnsafePackagePath: /x"},
  };
  for (const Case& c : cases) {
    CatalogVersion v = artifact_version();
    c.change(v);
    EXPECT_EQ(error_text(validate_catalog_version("brightsky", v, true)), c.error) << c.name;
  }
}

// --- catalog validation ----------------------------------------------------

TEST(CatalogValidationTest, EachRuleReportsItsError) {
  // The framework id need only be well formed, so "other.framework" passes. The manager's blank
  // name, channel and platform share one message that does not say which field is empty, and a
  // blank downloadUrl is reported as packageUrl. A manager requirement must be more than
  // non-blank: "1.0" with a tab after it is refused.
  struct Case {
    const char* name;
    std::function<void(Catalog&)> change;
    std::string error;
  } cases[] = {
      {"bare catalog",
       [](Catalog& c) {
         // Runtime, framework and manager are each optional, and a catalog may list no mods. Only
         // the schema and generatedAt remain to be checked.
         c.runtime.reset();
         c.framework.reset();
         c.manager.reset();
         c.mods.clear();
       },
       "ok"},
      {"schema with trailing blank", [](Catalog& c) { c.schema = "vqmods.catalog.v1 "; },
       "InvalidCatalog: unsupported catalog schema: vqmods.catalog.v1 "},
      {"schema in upper case", [](Catalog& c) { c.schema = "VQMODS.CATALOG.V1"; },
       "InvalidCatalog: unsupported catalog schema: VQMODS.CATALOG.V1"},
      {"blank generatedAt", [](Catalog& c) { c.generated_at = "   "; },
       "InvalidCatalog: catalog generatedAt is empty"},
      {"framework version", [](Catalog& c) { c.framework->version = "0.4"; },
       "InvalidManifest: invalid version: 0.4"},
      {"framework id", [](Catalog& c) { c.framework->id = "Velquarra"; },
       "InvalidManifest: invalid manifest id: Velquarra"},
      {"framework empty id", [](Catalog& c) { c.framework->id = ""; },
       "InvalidManifest: id is empty"},
      {"framework other id", [](Catalog& c) { c.framework->id = "other.framework"; }, "ok"},
      {"framework build", [](Catalog& c) { c.framework->target_game_build = "b1"; },
       "InvalidManifest: invalid targetGameBuild: b1"},
      {"framework url", [](Catalog& c) { c.framework->package_url = " "; },
       "InvalidCatalog: catalog packageUrl is empty"},
      {"framework size 0", [](Catalog& c) { c.framework->package_size_bytes = 0; },
       "InvalidCatalog: catalog framework packageSizeBytes must be positive"},
      {"framework no size", [](Catalog& c) { c.framework->package_size_bytes.reset(); }, "ok"},
      {"framework sha", [](Catalog& c) { c.framework->sha256 = "abc"; },
       "InvalidCatalog: invalid sha256: abc"},
      {"runtime profile", [](Catalog& c) { c.runtime->runtime.id = "UE4SS"; },
       "InvalidCatalog: unsupported runtime id: UE4SS"},
      {"runtime profile schema", [](Catalog& c) { c.runtime->schema = "vqmods.catalog.v1"; },
       "InvalidCatalog: unsupported runtime profile schema: vqmods.catalog.v1"},
      {"manager blank channel", [](Catalog& c) { c.manager->channel = "\t"; },
       "InvalidCatalog: catalog manager metadata contains an empty required field"},
      {"manager blank name", [](Catalog& c) { c.manager->name = ""; },
       "InvalidCatalog: catalog manager metadata contains an empty required field"},
      {"manager blank platform", [](Catalog& c) { c.manager->platform = " "; },
       "InvalidCatalog: catalog manager metadata contains an empty required field"},
      {"manager version", [](Catalog& c) { c.manager->version = "v0.1.24"; },
       "InvalidManifest: invalid version: v0.1.24"},
      {"manager download url", [](Catalog& c) { c.manager->download_url = ""; },
       "InvalidCatalog: catalog packageUrl is empty"},
      {"manager sha", [](Catalog& c) { c.manager->sha256 = "g"; },
       "InvalidCatalog: invalid sha256: g"},
      {"manager build", [](Catalog& c) { c.manager->target_game_build = ""; },
       "InvalidManifest: invalid targetGameBuild: "},
      {"manager dependency", [](Catalog& c) { c.manager->dependencies["ab"] = "1.0\t"; },
       "InvalidCatalog: invalid manager release dependency requirement: ab -> 1.0\t"},
      {"mod id", [](Catalog& c) { c.mods[1].id = "SkyLib"; },
       "InvalidManifest: invalid manifest id: SkyLib"},
      {"mod empty id", [](Catalog& c) { c.mods[1].id = ""; }, "InvalidManifest: id is empty"},
      {"duplicate mod id", [](Catalog& c) { c.mods[2].id = "brightsky"; },
       "InvalidCatalog: duplicate catalog mod id: brightsky"},
      {"mod name", [](Catalog& c) { c.mods[2].name = " "; },
       "InvalidCatalog: catalog mod name is empty: 9lives"},
      {"mod latest", [](Catalog& c) { c.mods[0].latest->sha256.reset(); },
       "InvalidCatalog: catalog version artifact metadata is incomplete: brightsky 1.2.0"},
      {"mod listed version", [](Catalog& c) { c.mods[0].versions[1].version = "1"; },
       "InvalidManifest: invalid version: 1"},
      {"listed version with half an artifact",
       [](Catalog& c) { c.mods[0].versions[0].package_url.reset(); },
       "InvalidCatalog: catalog version artifact metadata is incomplete: brightsky 1.1.0"},
      {"repeated versions and latest not listed",
       [](Catalog& c) {
         // The list goes from 1.1.0, 1.0.0-beta.1 to 1.1.0, 1.0.0-beta.1, 1.1.0. Appending an
         // element of the same vector is allowed, as push_back copes with an argument that lives
         // inside it.
         c.mods[0].versions.push_back(c.mods[0].versions[0]);
         // Removing index 1 leaves 1.1.0 twice, with the latest 1.2.0 nowhere in the list. Neither
         // condition is an error: mod ids must be unique, version numbers need not be.
         c.mods[0].versions.erase(c.mods[0].versions.begin() + 1);
       },
       "ok"},
      {"unchecked fields",
       [](Catalog& c) {
         // These fields are carried without any check. Even a supported game build may be free
         // text, whereas the targetGameBuild of a version, the framework or the manager must
         // consist of digits.
         c.api_version = "";
         c.base_url = " ";
         c.supported_game_builds = {"not a build"};
         c.framework->name = "";
         c.manager->api_url = "";
         c.mods[0].tags = {""};
       },
       "ok"},
  };
  for (const Case& c : cases) {
    // The sample is parsed again for each case, since many changes remove blocks or entries that
    // other cases need.
    Catalog catalog = full_catalog();
    c.change(catalog);
    EXPECT_EQ(error_text(validate_catalog(catalog)), c.error) << c.name;
  }
}

TEST(CatalogValidationTest, FirstRuleWinsWhereTwoFaultsMeet) {
  // Pins the order of the whole walk: schema, generatedAt, framework, runtime, manager, then the
  // mods in list order. The blocks are not checked in the order in which the reader lists its
  // fields, where runtime stands before framework.
  struct Case {
    const char* name;
    std::function<void(Catalog&)> change;
    std::string error;
  } cases[] = {
      {"schema before generatedAt",
       [](Catalog& c) {
         c.schema = "x";
         c.generated_at = "";
       },
       "InvalidCatalog: unsupported catalog schema: x"},
      {"framework version before id",
       [](Catalog& c) {
         c.framework->version = "bad";
         c.framework->id = "Bad";
       },
       "InvalidManifest: invalid version: bad"},
      // The framework checks the size before the digest.
      {"framework size before sha",
       [](Catalog& c) {
         c.framework->package_size_bytes = 0;
         c.framework->sha256 = "bad";
       },
       "InvalidCatalog: catalog framework packageSizeBytes must be positive"},
      {"framework before runtime",
       [](Catalog& c) {
         // The runtime change is written first, yet the framework's digest error must come out, as
         // the framework is validated ahead of the runtime.
         c.runtime->schema = "x";
         c.framework->sha256 = "bad";
       },
       "InvalidCatalog: invalid sha256: bad"},
      {"runtime before manager",
       [](Catalog& c) {
         c.manager->name = "";
         c.runtime->id = "";
       },
       "InvalidCatalog: runtime profile id is empty"},
      {"manager before mods",
       [](Catalog& c) {
         c.manager->sha256 = "bad";
         c.mods[0].id = "X";
       },
       "InvalidCatalog: invalid sha256: bad"},
      {"manager blank field before version",
       [](Catalog& c) {
         // The blank-field test covers the whole manager block before its version is parsed, so
         // the version error stays hidden.
         c.manager->version = "bad";
         c.manager->platform = "";
       },
       "InvalidCatalog: catalog manager metadata contains an empty required field"},
      {"manager sha before build",
       [](Catalog& c) {
         c.manager->sha256 = "bad";
         c.manager->target_game_build = "x";
       },
       "InvalidCatalog: invalid sha256: bad"},
      // Every step of one mod runs before the next mod is looked at.
      {"first mod's versions before the duplicate",
       [](Catalog& c) {
         // The broken version belongs to the first mod and the repeated id to the third. A
         // validator that collected all ids up front would report the duplicate instead.
         c.mods[0].versions[1].target_game_build = "x";
         c.mods[2].id = "brightsky";
       },
       "InvalidManifest: invalid targetGameBuild: x"},
      {"upper-case id is invalid, not a duplicate", [](Catalog& c) { c.mods[2].id = "BrightSky"; },
       "InvalidManifest: invalid manifest id: BrightSky"},
      {"duplicate before name",
       [](Catalog& c) {
         // The uniqueness check follows the id's own format check and comes before the name check,
         // so an empty name on the second mod is not reached.
         c.mods[1].id = "brightsky";
         c.mods[1].name = "";
       },
       "InvalidCatalog: duplicate catalog mod id: brightsky"},
      {"latest before versions",
       [](Catalog& c) {
         // Though set second, the latest's entrypoint is reported first, because a mod's latest is
         // validated before its listed versions. A path with a drive letter is refused just like
         // one that starts with a slash.
         c.mods[0].versions[0].version = "bad";
         c.mods[0].latest->entrypoints[0].path = "C:/x";
       },
       "UnsafePackagePath: C:/x"},
  };
  for (const Case& c : cases) {
    Catalog catalog = full_catalog();
    c.change(catalog);
    EXPECT_EQ(error_text(validate_catalog(catalog)), c.error) << c.name;
  }
}

// --- lookups ---------------------------------------------------------------

TEST(CatalogLookupTest, FindsModsByExactId) {
  const Catalog c = full_catalog();
  auto sky = find_catalog_mod(c.mods, "skylib");
  ASSERT_TRUE(sky.ok());
  // The result is a pointer to the element inside the caller's vector, not a copy. It is usable as
  // long as that vector lives and is not reallocated.
  EXPECT_EQ(*sky, &c.mods[1]);
  EXPECT_EQ(error_text(find_catalog_mod(c.mods, "SkyLib")),
            "InvalidCatalog: catalog mod not found: SkyLib");
  // The id is not trimmed. The two blanks in the expected text are the one in the message and the
  // one from the searched id.
  EXPECT_EQ(error_text(find_catalog_mod(c.mods, " skylib")),
            "InvalidCatalog: catalog mod not found:  skylib");
  EXPECT_EQ(error_text(find_catalog_mod({}, "skylib")),
            "InvalidCatalog: catalog mod not found: skylib");
}

TEST(CatalogLookupTest, FirstOfTwoEqualIdsIsFound) {
  // Such a list would not pass validate_catalog. The lookup does no check of its own and takes the
  // first match in list order.
  std::vector<CatalogMod> mods(2);
  mods[0].id = mods[1].id = "ab";
  auto found = find_catalog_mod(mods, "ab");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, &mods[0]);
}

TEST(CatalogLookupTest, LatestVersionAndItsArtifact) {
  Catalog c = full_catalog();
  auto latest = require_latest_version(c.mods[0]);
  ASSERT_TRUE(latest.ok());
  // The pointer refers to the value held by the mod's optional, so resetting or replacing latest
  // makes it stale.
  EXPECT_EQ(*latest, &*c.mods[0].latest);
  // The first star unwraps the result, the second follows the pointer to the version.
  auto artifact = require_version_artifact(c.mods[0], **latest);
  ASSERT_TRUE(artifact.ok());
  EXPECT_EQ(artifact->package_url, "https://mods.example.invalid/files/brightsky-1.2.0.zip");
  EXPECT_EQ(artifact->sha256, kShaA);

  EXPECT_EQ(error_text(require_latest_version(c.mods[2])),
            "InvalidCatalog: catalog mod has no latest version: 9lives");
  // "latest version" also for a version taken from "versions".
  EXPECT_EQ(error_text(require_version_artifact(c.mods[0], c.mods[0].versions[1])),
            "InvalidCatalog: catalog mod brightsky latest version 1.0.0-beta.1 has no artifact");
  // A copy is altered so that the mod keeps its complete latest for the checks that follow. A
  // missing digest alone is enough to have no artifact, even though the URL is present.
  CatalogVersion no_sha = *c.mods[0].latest;
  no_sha.sha256.reset();
  EXPECT_EQ(error_text(require_version_artifact(c.mods[0], no_sha)),
            "InvalidCatalog: catalog mod brightsky latest version 1.2.0 has no artifact");
  // Only the presence of URL and digest matters to this lookup. An empty URL is handed back as it
  // is; rejecting it is the work of the validator, so run that first.
  CatalogVersion blank = *c.mods[0].latest;
  blank.package_url = "";
  auto blank_artifact = require_version_artifact(c.mods[0], blank);
  ASSERT_TRUE(blank_artifact.ok());
  EXPECT_EQ(blank_artifact->package_url, "");

  // A latest with no versions listed is still returned.
  c.mods[1].versions.clear();
  EXPECT_TRUE(require_latest_version(c.mods[1]).ok());
}

// --- loading ---------------------------------------------------------------

class CatalogLoadTest : public testing::DocumentFileTest {};

TEST_F(CatalogLoadTest, LoadsFromFile) {
  // The fixture's write() puts the text into a file and returns its path, which the test then
  // loads.
  const os::Path path = write("catalog.json", kFullCatalog);
  auto from_file = load_catalog_from_file(path);
  ASSERT_TRUE(from_file.ok()) << format_manager_error(from_file.error());
  // Loading must neither drop nor alter anything: the result equals the record parsed straight
  // from memory.
  EXPECT_EQ(*from_file, full_catalog());
}

TEST_F(CatalogLoadTest, FileFailuresNameThePath) {
  // This file is never created, so opening it fails and the error has to name the path that was
  // asked for.
  const os::Path missing = dir_ / "missing.json";
  auto gone = load_catalog_from_file(missing);
  ASSERT_FALSE(gone.ok());
  // as gives a null pointer when the error is of another kind. The assertion then prints the
  // actual error and stops before the pointer is used.
  const auto* io = gone.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << format_manager_error(gone.error());
  EXPECT_EQ(io->path, missing);

  // The byte 0xFF can't occur in valid UTF-8. The text is checked before any JSON is parsed, so
  // this comes back as an Io error and not as InvalidJson.
  const os::Path latin1 = write("latin1.json", "{\"schema\": \"\xff\"}");
  auto bad_utf8 = load_catalog_from_file(latin1);
  ASSERT_FALSE(bad_utf8.ok());
  ASSERT_TRUE(bad_utf8.error().is<err::Io>());
  EXPECT_EQ(bad_utf8.error().as<err::Io>()->source.message, "stream did not contain valid UTF-8");

  // A byte order mark is valid UTF-8, so the file passes the text check and fails in the JSON
  // parser instead. The brace after the last escape also matters to the literal: a hex digit there
  // would be taken as part of the escape.
  const os::Path bom = write("bom.json", "\xEF\xBB\xBF{\"schema\": \"vqmods.catalog.v1\"}");
  auto with_bom = load_catalog_from_file(bom);
  ASSERT_FALSE(with_bom.ok());
  const auto* json = with_bom.error().as<err::InvalidJson>();
  ASSERT_NE(json, nullptr) << format_manager_error(with_bom.error());
  EXPECT_EQ(json->path, bom);

  // The schema "s" is unsupported as well, but validation is never reached. The unknown key stops
  // the reading, and that error carries the file's path.
  const os::Path unknown = write("unknown.json", R"({"schema": "s", "generatedAt": "g", "x": 1})");
  auto unknown_key = load_catalog_from_file(unknown);
  ASSERT_FALSE(unknown_key.ok());
  ASSERT_TRUE(unknown_key.error().is<err::InvalidJson>());
  EXPECT_EQ(unknown_key.error().as<err::InvalidJson>()->path, unknown);
}

TEST_F(CatalogLoadTest, ValidationErrorsCarryNoPath) {
  // The document has the right shape, so reading succeeds and the error comes from the validation
  // that follows. The exact comparison shows that no path is added to it, unlike the read errors
  // above.
  const os::Path path = write("v0.json", R"({"schema": "vqmods.catalog.v0", "generatedAt": "g"})");
  EXPECT_EQ(error_text(load_catalog_from_file(path)),
            "InvalidCatalog: unsupported catalog schema: vqmods.catalog.v0");
}

}  // namespace
}  // namespace vq
