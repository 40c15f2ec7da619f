/*
 * Covers a manifest from JSON text to validated struct and back to text. Most validation cases
 * start from one full, valid manifest, change it through a small function and compare the
 * resulting error text, so a failure points at the changed part. Reading errors are tested apart
 * from rule errors, since they come from the record declaration and not from
 * validate_mod_manifest. The file tests at the end run both stages through the loaders and look at
 * the path carried by Io and InvalidJson errors.
 */
#include "core/model/documents/mod_manifest.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/model/documents/testing_documents.h"
#include "core/model/documents/testing_errors.h"
#include "core/model/json_writer.h"
#include "os/fs.h"
#include "tests/support/temp_dir.h"

namespace vq {
namespace {

using testing::error_text;
using testing::read_error;

// The rule tables below lean on details of this text: they change entrypoints[1], reach into
// modConfig without checking that it is there, and drop the last loadAfter entry, which must not
// be the framework. Change it only together with those cases. In the raw string, "\\" is a JSON
// escape for one backslash.
constexpr const char* kFullManifest = R"({
  "id": "example.better-lanterns",
  "name": "Better Lanterns",
  "version": "1.4.2-beta+7",
  "targetGameBuild": "18342117",
  "description": "Brighter lanterns in every village.",
  "authors": ["Ari", "Bo"],
  "entrypoints": [
    {"type": "ue4ss-lua", "path": "Scripts/main.lua"},
    {"type": "pak", "path": "Content\\Paks\\lanterns.pak", "optional": true}
  ],
  "dependencies": {"velquarra.framework": ">=0.3.0", "example.core-lib": "^1.0.0"},
  "loadAfter": ["velquarra.framework", "example.core-lib"],
  "modConfig": {
    "schema": "vqmods.mod-config.v1",
    "file": "config/settings.json",
    "settings": [{
      "id": "brightness", "label": "Brightness", "type": "select", "default": "normal",
      "requiresRestart": true,
      "options": [{"value": "dim", "label": "Dim"}, {"value": "normal", "label": "Normal"}]
    }]
  }
})";

// Has the required keys and nothing else. The id has to be the framework's own, because a manifest
// with any other id and no dependencies fails validation.
constexpr const char* kMinimalManifest =
    R"({"id": "velquarra.framework", "name": "Framework", "version": "0.3.0",
        "targetGameBuild": "1", "entrypoints": [{"type": "ue4ss-cpp", "path": "dlls/main.dll"}]})";

// Returns a fresh copy, so a case can change it freely. EXPECT_TRUE is used because the ASSERT
// macros need a function that returns void; after a failed read the caller gets an empty manifest
// along with the reported failure.
ModManifest full_manifest() {
  auto m = read_record_document(kFullManifest, mod_manifest_decl());
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : format_json_read_error(m.error()));
  return m.ok() ? *m : ModManifest{};
}

TEST(ModManifestTest, FullManifestReadsEveryField) {
  const ModManifest m = full_manifest();
  EXPECT_EQ(m.id, "example.better-lanterns");
  EXPECT_EQ(m.description, "Brighter lanterns in every village.");
  EXPECT_EQ(m.authors, (std::vector<std::string>{"Ari", "Bo"}));
  ASSERT_EQ(m.entrypoints.size(), 2u);
  // One backslash between the parts here, after both JSON and C++ escapes are resolved. The
  // validation at the end of the test passes, so such a separator is accepted in a path.
  EXPECT_EQ(m.entrypoints[1].path, "Content\\Paks\\lanterns.pak");
  // The text names velquarra.framework first, but the map is ordered by key and "example.core-lib"
  // sorts before it.
  EXPECT_EQ(m.dependencies.begin()->first, "example.core-lib");
  ASSERT_TRUE(m.mod_config.has_value());
  EXPECT_TRUE(m.mod_config->settings[0].requires_restart);
  EXPECT_EQ(error_text(validate_mod_manifest(m)), "ok");
}

TEST(ModManifestTest, MinimalManifestTakesDefaultsAndWritesEveryKey) {
  auto m = read_record_document(kMinimalManifest, mod_manifest_decl());
  ASSERT_TRUE(m.ok());
  EXPECT_FALSE(m->description.has_value());
  EXPECT_TRUE(m->authors.empty());
  EXPECT_TRUE(m->dependencies.empty());
  EXPECT_TRUE(m->load_after.empty());
  EXPECT_FALSE(m->mod_config.has_value());
  EXPECT_EQ(error_text(validate_mod_manifest(*m)), "ok");

  // Keys come out in alphabetical order, not in declaration order. Fields absent from the input
  // are written too: absent optionals as null, defaulted ones as their empty or false value.
  EXPECT_EQ(write_json_pretty(write_mod_manifest_json(*m)), R"({
  "authors": [],
  "dependencies": {},
  "description": null,
  "entrypoints": [
    {
      "optional": false,
      "path": "dlls/main.dll",
      "type": "ue4ss-cpp"
    }
  ],
  "id": "velquarra.framework",
  "loadAfter": [],
  "modConfig": null,
  "name": "Framework",
  "targetGameBuild": "1",
  "version": "0.3.0"
})");

  // Changing nothing but the id ends the framework's exemption, so the same content now fails. The
  // dependency rule runs before the load-after rule, hence this message although both are broken.
  ModManifest other = *m;
  other.id = "example.mod";
  EXPECT_EQ(error_text(validate_mod_manifest(other)),
            "InvalidManifest: manifest example.mod must depend on velquarra.framework");
}

// Each case breaks one rule and leaves the rest of the manifest valid. The 129 digits are all
// allowed characters, so length alone refuses them; the three spaces are allowed characters too,
// so the blank test does. The blank name includes a no-break space, which counts as blank along
// with the plain space. The bad path sits in the entrypoint marked optional, which shows that the
// flag does not excuse it from the path rule.
TEST(ModManifestTest, EachRuleReportsItsError) {
  struct Case {
    const char* name;
    std::function<void(ModManifest&)> change;
    std::string error;
  } cases[] = {
      {"empty id", [](ModManifest& m) { m.id = ""; }, "InvalidManifest: id is empty"},
      {"upper-case id", [](ModManifest& m) { m.id = "Example"; },
       "InvalidManifest: invalid manifest id: Example"},
      {"version", [](ModManifest& m) { m.version = "1.4"; },
       "InvalidManifest: invalid version: 1.4"},
      {"empty game build", [](ModManifest& m) { m.target_game_build = ""; },
       "InvalidManifest: invalid targetGameBuild: "},
      {"blank name", [](ModManifest& m) { m.name = " \u00a0"; },
       "InvalidManifest: manifest name is empty"},
      {"no entrypoints", [](ModManifest& m) { m.entrypoints.clear(); },
       "InvalidManifest: manifest must declare at least one entrypoint"},
      {"optional entrypoint leaves folder",
       [](ModManifest& m) { m.entrypoints[1].path = "../other/lanterns.pak"; },
       "UnsafePackagePath: ../other/lanterns.pak"},
      {"load-after id", [](ModManifest& m) { m.load_after.push_back("Other Mod"); },
       "InvalidManifest: invalid manifest id: Other Mod"},
      {"dependency key", [](ModManifest& m) { m.dependencies["x"] = "*"; },
       "InvalidManifest: invalid manifest id: x"},
      {"requirement of 129 bytes",
       [](ModManifest& m) { m.dependencies["example.core-lib"] = std::string(129, '1'); },
       "InvalidManifest: invalid dependency requirement: " + std::string(129, '1')},
      {"empty requirement", [](ModManifest& m) { m.dependencies["example.core-lib"] = ""; },
       "InvalidManifest: invalid dependency requirement: "},
      {"all-space requirement", [](ModManifest& m) { m.dependencies["example.core-lib"] = "   "; },
       "InvalidManifest: invalid dependency requirement:    "},
      {"requirement with tab",
       [](ModManifest& m) { m.dependencies["example.core-lib"] = ">=\t1.0.0"; },
       "InvalidManifest: invalid dependency requirement: >=\t1.0.0"},
      {"mod config", [](ModManifest& m) { m.mod_config->settings.clear(); },
       "InvalidManifest: modConfig.settings must not be empty"},
      {"mod config names the manifest",
       [](ModManifest& m) { m.mod_config->file = "Manifest.json"; },
       "InvalidManifest: modConfig.file must not be manifest.json: Manifest.json"},
      {"no framework dependency",
       [](ModManifest& m) { m.dependencies.erase("velquarra.framework"); },
       "InvalidManifest: manifest example.better-lanterns must depend on velquarra.framework"},
      {"framework not loaded first", [](ModManifest& m) { m.load_after = {"example.core-lib"}; },
       "InvalidManifest: manifest example.better-lanterns must load after velquarra.framework"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so one change cannot leak into the next.
    ModManifest manifest = full_manifest();
    c.change(manifest);
    EXPECT_EQ(error_text(validate_mod_manifest(manifest)), c.error) << c.name;
  }
}

// Marks where the rules stop. A requirement is checked for characters and length, not parsed, so
// 128 asterisks pass. loadAfter and dependencies need not name the same mods; the framework is the
// one id that must be in both. Repeated entrypoint paths are allowed, and a game build of 40
// digits passes, though it would not fit in a 64-bit integer.
TEST(ModManifestTest, AcceptedEdges) {
  struct Case {
    const char* name;
    std::function<void(ModManifest&)> change;
  } cases[] = {
      {"long all-digit build", [](ModManifest& m) { m.target_game_build = std::string(40, '9'); }},
      {"caret and range requirements",
       [](ModManifest& m) { m.dependencies["example.core-lib"] = "~1.2 || <2.0, >=1.0.0-rc_1"; }},
      {"requirement of 128 bytes",
       [](ModManifest& m) { m.dependencies["example.core-lib"] = std::string(128, '*'); }},
      {"load-after names a non-dependency", [](ModManifest& m) { m.load_after.push_back("x.y"); }},
      {"dependency not in load-after", [](ModManifest& m) { m.load_after.pop_back(); }},
      {"two entrypoints on one path",
       [](ModManifest& m) { m.entrypoints.push_back(m.entrypoints[0]); }},
      {"framework itself without dependencies",
       [](ModManifest& m) {
         // All three changes belong together: the new id lifts the two framework rules, which
         // makes the empty dependencies and loadAfter acceptable.
         m.id = "velquarra.framework";
         m.dependencies.clear();
         m.load_after.clear();
       }},
  };
  for (const Case& c : cases) {
    ModManifest manifest = full_manifest();
    c.change(manifest);
    EXPECT_EQ(error_text(validate_mod_manifest(manifest)), "ok") << c.name;
  }
}

// Each case breaks two rules at once and expects the message of the earlier one, so reordering the
// checks in validate_mod_manifest fails here even if each check still works alone.
TEST(ModManifestTest, FirstFailingRuleWins) {
  struct Case {
    const char* name;
    std::function<void(ModManifest&)> change;
    const char* error;
  } cases[] = {
      {"id before version",
       [](ModManifest& m) {
         m.id = "A";
         m.version = "x";
       },
       "InvalidManifest: invalid manifest id: A"},
      {"game build before name",
       [](ModManifest& m) {
         m.target_game_build = "b1";
         m.name = "";
       },
       "InvalidManifest: invalid targetGameBuild: b1"},
      {"bad keys in key order",
       [](ModManifest& m) {
         // Inserted in reverse on purpose: "aa!" is reported because the map is walked by key, not
         // by insertion.
         m.dependencies["zz!"] = "*";
         m.dependencies["aa!"] = "*";
       },
       "InvalidManifest: invalid manifest id: aa!"},
      {"bad key before its requirement", [](ModManifest& m) { m.dependencies["Bad"] = ""; },
       "InvalidManifest: invalid manifest id: Bad"},
      {"mod config before framework rules",
       [](ModManifest& m) {
         m.mod_config->schema = "";
         m.dependencies.erase("velquarra.framework");
       },
       "InvalidManifest: modConfig.schema must be vqmods.mod-config.v1"},
      {"dependency before load-after",
       [](ModManifest& m) {
         // Both framework rules are broken here; the missing dependency is the one reported.
         m.dependencies.erase("velquarra.framework");
         m.load_after.clear();
       },
       "InvalidManifest: manifest example.better-lanterns must depend on velquarra.framework"},
  };
  for (const Case& c : cases) {
    ModManifest manifest = full_manifest();
    c.change(manifest);
    EXPECT_EQ(error_text(validate_mod_manifest(manifest)), c.error) << c.name;
  }
}

// Errors raised while reading, before any content rule runs: the one-letter id "a" draws a
// duplicate-field error, not an id error. In the array case four elements fill indexes 0 to 3;
// description at 4 and authors at 5 may be absent, so the first gap that counts is entrypoints at
// index 6, which gives "invalid length 6".
TEST(ModManifestTest, ReadingRules) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"id": "a", "id": "a"})", "duplicate field `id`"},
      {R"({"id": "ab", "name": "n", "version": "1.0.0", "targetGameBuild": "1",
           "entrypoints": [], "authors": null})",
       "invalid type: null, expected a sequence"},
      {R"({"id": "ab", "name": "n", "version": "1.0.0", "targetGameBuild": "1",
           "entrypoints": [], "dependencies": null})",
       "invalid type: null, expected a map"},
      {R"({"id": "ab", "name": "n", "version": "1.0.0", "targetGameBuild": "1"})",
       "missing field `entrypoints`"},
      {R"({"id": "ab", "Name": "n"})",
       "unknown field `Name`, expected one of `id`, `name`, `version`, `targetGameBuild`, "
       "`description`, `authors`, `entrypoints`, `dependencies`, `loadAfter`, `modConfig`"},
      {R"(["ab", "n", "1.0.0", "1"])",
       "invalid length 6, expected struct ModManifest with 10 elements"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(c.text, mod_manifest_decl()), c.error) << c.text;
  }

  // A repeated key is an error among the record's own fields but not inside the dependencies map,
  // where the last value wins: "1.0.0" is replaced by ">=2.0.0". Null is accepted for the two
  // optional fields. The empty entrypoints list also reads; only validation refuses it.
  auto m = read_record_document(
      R"({"id": "ab", "name": "n", "version": "1.0.0", "targetGameBuild": "1",
          "entrypoints": [], "description": null, "modConfig": null,
          "dependencies": {"x.y": "1.0.0", "x.y": ">=2.0.0"}})",
      mod_manifest_decl());
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->dependencies, (DependencyMap{{"x.y", ">=2.0.0"}}));
  EXPECT_FALSE(m->description.has_value());
  EXPECT_FALSE(m->mod_config.has_value());
}

// The near misses differ by one capital letter and by one trailing space, so neither case folding
// nor trimming takes place. In the last list the framework stands second: its presence counts, not
// its position.
TEST(ModManifestTest, LoadsAfterFramework) {
  EXPECT_FALSE(loads_after_framework({}));
  EXPECT_FALSE(loads_after_framework({"Velquarra.framework", "velquarra.framework "}));
  EXPECT_TRUE(loads_after_framework({"a.b", "velquarra.framework"}));
}

class ModManifestFileTest : public testing::DocumentFileTest {};

TEST_F(ModManifestFileTest, LoadedManifestRoundTrips) {
  write("manifest.json", kFullManifest);
  auto loaded = load_mod_manifest_from_dir(dir_.path());
  ASSERT_TRUE(loaded.ok()) << error_text(loaded);
  EXPECT_EQ(*loaded, full_manifest());

  // Written under another name, which load_mod_manifest_from_file accepts; only the directory
  // loader looks for "manifest.json". Defaults filled in by the first load are now spelled out in
  // the text, and the two structs must still be equal.
  const os::Path again = write("again.json", write_json_pretty(write_mod_manifest_json(*loaded)));
  auto reloaded = load_mod_manifest_from_file(again);
  ASSERT_TRUE(reloaded.ok()) << error_text(reloaded);
  EXPECT_EQ(*reloaded, *loaded);
}

// Walks through the ways a load can fail: no file, bytes that are not UTF-8, text that does not
// read as a manifest, a folder in place of a file, and a broken content rule.
TEST_F(ModManifestFileTest, LoaderErrorsCarryThePath) {
  auto missing = load_mod_manifest_from_dir(dir_.path());
  ASSERT_FALSE(missing.ok());
  const auto* io = missing.error().as<err::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, dir_.path() / "manifest.json");
  EXPECT_EQ(io->source.kind, os::IoKind::NotFound);

  // The byte 0xE9 opens a three-byte sequence in UTF-8, but a quote follows it. This is reported
  // as an Io error with InvalidData, not as InvalidJson.
  const os::Path not_utf8 = write("latin1.json", "{\"name\": \"caf\xe9\"}");
  auto bad_text = load_mod_manifest_from_file(not_utf8);
  ASSERT_FALSE(bad_text.ok());
  io = bad_text.error().as<err::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, not_utf8);
  EXPECT_EQ(io->source.kind, os::IoKind::InvalidData);
  EXPECT_EQ(io->source.message, "stream did not contain valid UTF-8");

  // A byte order mark, a second value after the manifest, and an unknown key. The last is
  // well-formed JSON, so a wrong shape is reported under the same InvalidJson error as wrong
  // syntax.
  for (std::string text :
       {std::string("\xef\xbb\xbf") + kMinimalManifest, std::string(kMinimalManifest) + " {}",
        std::string(R"({"id": "ab", "extra": 1})")}) {
    const os::Path path = write("bad.json", text);
    auto bad = load_mod_manifest_from_file(path);
    ASSERT_FALSE(bad.ok());
    const auto* json = bad.error().as<err::InvalidJson>();
    ASSERT_NE(json, nullptr) << error_text(bad);
    EXPECT_EQ(json->path, path);
  }

  // The path exists but is a folder. Only the error type and its path are checked, not the kind.
  auto folder = load_mod_manifest_from_file(dir_.path());
  ASSERT_FALSE(folder.ok());
  io = folder.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << error_text(folder);
  EXPECT_EQ(io->path, dir_.path());

  // Reads without error, with the entrypoint in array form, and then fails validation. The
  // framework dependency is missing as well, but the version is checked first. Unlike the errors
  // above, the text of this one holds no path.
  const os::Path invalid = write("invalid.json", R"({"id": "ab", "name": "n", "version": "1",
      "targetGameBuild": "1", "entrypoints": [["pak", "a.pak"]]})");
  EXPECT_EQ(error_text(load_mod_manifest_from_file(invalid)),
            "InvalidManifest: invalid version: 1");
}

}  // namespace
}  // namespace vq
