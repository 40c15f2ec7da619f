/*
 * Checks the reading, validating, writing and file loading of runtime profiles, starting from one
 * valid document, kTestRuntimeProfile. Reader tests turn that document back into JSON text with
 * one member changed or cut short and compare the whole error text, so wording and key order in
 * messages are part of what is held fixed. Validator tests skip the text and change fields of the
 * parsed struct instead, which lets them reach one rule at a time. The writer serves both as a
 * subject and as the tool that builds the altered texts, so a writer fault can show up as failures
 * in reader tests. The last tests go through real files and look at which error type comes out.
 */
#include "core/model/documents/runtime_profile.h"

#include <cstdint>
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
using testing::kTestRuntimeProfile;
using testing::read_error;

// Sixty-four hex digits, the form of a SHA-256 digest. The positional asset test only carries it
// from text to struct and compares it; nothing is hashed here.
constexpr const char* kSha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Parses the document afresh on each call, so a test may change its copy without affecting
// another.
RuntimeProfile full_profile() {
  auto p = read_record_document(kTestRuntimeProfile, runtime_profile_decl());
  // A failed read is reported but does not stop the caller: the next line then hands back a
  // default profile, so the result is never taken from an error. Later failures in the same test
  // may just follow from this one.
  EXPECT_TRUE(p.ok()) << (p.ok() ? "" : format_json_read_error(p.error()));
  return p.ok() ? *p : RuntimeProfile{};
}

// The profile's members as an array in declaration order, the first `count`.
std::string positional_profile(std::size_t count) {
  // The written object has its keys sorted, so its own order can't give the positional form. The
  // record table supplies the declaration order, and each value is looked up by the field's first
  // key name.
  const JsonValue object = write_runtime_profile_json(full_profile());
  JsonArray values;
  for (const auto& field : runtime_profile_decl().fields()) {
    // Tested before the push, so a count of 0 gives an empty array, and a count above 12 gives all
    // twelve values.
    if (values.size() == count) break;
    values.push_back(*object.find(field.keys.names[0]));
  }
  return write_json_compact(JsonValue(std::move(values)));
}

// Samples one value from several nested records, then runs the validator. The tests below that
// break a single rule rely on this document passing all of them.
TEST(RuntimeProfileTest, FullProfileReadsAndValidates) {
  const RuntimeProfile p = full_profile();
  EXPECT_EQ(p.status, RuntimeProfileStatus::pinned);
  EXPECT_EQ(p.runtime.git_sha, "a1b2c3d4e5f6");
  EXPECT_EQ(p.asset.size_bytes, 4718592u);
  EXPECT_EQ(p.install_layout.optional_files, (std::vector<std::string>{"UE4SS.pdb"}));
  ASSERT_EQ(p.verified_capabilities.size(), 2u);
  // The map orders by name, so "cpp-mods" comes before "lua-mods" wherever the two stand in the
  // document.
  EXPECT_EQ(p.verified_capabilities.begin()->first, "cpp-mods");
  EXPECT_EQ(p.verified_capabilities.at("cpp-mods").status, CapabilityStatus::verified);
  EXPECT_EQ(error_text(validate_runtime_profile(p)), "ok");
}

// The exact list catches a member that is dropped, added or renamed as well as one out of order.
// The later checks show enumerations written by their text names, such as "win64-flat" with a dash
// where the enumerator has an underscore.
TEST(RuntimeProfileTest, WrittenKeysAreSortedAndComplete) {
  const JsonValue written = write_runtime_profile_json(full_profile());
  std::vector<std::string> keys;
  for (const auto& member : written.as_object()) keys.push_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"asset", "candidateCapabilities", "id", "installLayout",
                                            "managerPolicy", "notes", "runtime", "schema", "status",
                                            "targetGame", "validation", "verifiedCapabilities"}));
  EXPECT_EQ(*written.find("status"), JsonValue("pinned"));
  EXPECT_EQ(*written.find("verifiedCapabilities")->find("cpp-mods")->find("status"),
            JsonValue("verified"));
  EXPECT_EQ(*written.find("installLayout")->find("kind"), JsonValue("win64-flat"));
}

// Covers both ways an optional value can be missing: sizeBytes has no key at all, while
// downloadUrl is present as null. Both must read as an empty optional. The capability maps, notes
// and optionalFiles may lose their keys too and then read as empty containers.
TEST(RuntimeProfileTest, RequiredKeysOnlyTakeDefaults) {
  JsonValue object = write_runtime_profile_json(full_profile());
  object.erase("verifiedCapabilities");
  object.erase("candidateCapabilities");
  object.erase("notes");
  JsonValue* asset = object.find("asset");
  asset->erase("sizeBytes");
  asset->set("downloadUrl", JsonValue());
  object.find("installLayout")->erase("optionalFiles");
  auto p = read_record_document(write_json_compact(object), runtime_profile_decl());
  ASSERT_TRUE(p.ok()) << format_json_read_error(p.error());
  EXPECT_TRUE(p->verified_capabilities.empty());
  EXPECT_TRUE(p->candidate_capabilities.empty());
  EXPECT_TRUE(p->notes.empty());
  EXPECT_FALSE(p->asset.size_bytes.has_value());
  EXPECT_FALSE(p->asset.download_url.has_value());
  EXPECT_TRUE(p->install_layout.optional_files.empty());

  // Absent members are not left out again on writing: empty maps become {}, empty lists [], and
  // empty optionals null. Text written from such a profile therefore has more keys than the text
  // it was read from.
  const JsonValue written = write_runtime_profile_json(*p);
  EXPECT_EQ(*written.find("verifiedCapabilities"), JsonValue::object());
  EXPECT_EQ(*written.find("candidateCapabilities"), JsonValue::object());
  EXPECT_EQ(*written.find("notes"), JsonValue::array());
  EXPECT_EQ(*written.find("asset")->find("sizeBytes"), JsonValue());
  EXPECT_EQ(*written.find("asset")->find("downloadUrl"), JsonValue());
  EXPECT_EQ(*written.find("installLayout")->find("optionalFiles"), JsonValue::array());
}

// Replaces the member `key` of the sub-object `block` ("" for the profile
// itself) with the JSON text `value`, or removes it when `value` is null.
std::string profile_with(const char* block, const char* key, const char* value) {
  // Starts from a complete written profile, so the named member is the only difference from a
  // valid document. Adding a key that no record knows works the same way, as the "unknown field"
  // cases do with "by" in validation.
  JsonValue object = write_runtime_profile_json(full_profile());
  // The result is used without a check, so a non-empty block must name a sub-object the profile
  // has.
  JsonValue* target = *block ? object.find(block) : &object;
  // A null pointer removes the key, while the text "null" stores a JSON null. The two lead to
  // different errors: notes may be absent but may not be null.
  if (value == nullptr) {
    target->erase(key);
  } else {
    auto parsed = parse_json(value);
    EXPECT_TRUE(parsed.ok()) << value;
    target->set(key, parsed.ok() ? *parsed : JsonValue());
  }
  return write_json_compact(object);
}

// Pins the message for each way the form can be wrong: missing, unknown and null members, unknown
// enumeration names and wrong types. Enumeration names match by exact case, so "Pinned" is
// refused. In the positional cases the length reported is the index of the first required value
// that is lacking, not the number given: with 8 values the two capability maps at indexes 8 and 9
// take defaults, and validation at index 10 fails, hence "invalid length 10" for both 8 and 10
// values.
TEST(RuntimeProfileTest, ReadingErrors) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"{}", "missing field `schema`"},
      {"null", "invalid type: null, expected struct RuntimeProfile"},
      {profile_with("runtime", "upstreamRelease", nullptr), "missing field `upstreamRelease`"},
      {profile_with("", "notes", "null"), "invalid type: null, expected a sequence"},
      {profile_with("", "verifiedCapabilities", "null"), "invalid type: null, expected a map"},
      {profile_with("validation", "evidence", "null"), "invalid type: null, expected a sequence"},
      {profile_with("", "status", R"("Pinned")"),
       "unknown variant `Pinned`, expected one of `pinned`, `candidate`, `retired`"},
      {profile_with("", "status", "null"), "expected value"},
      {profile_with("", "status", "1"), "expected value"},
      {profile_with("validation", "by", R"("me")"),
       "unknown field `by`, expected `lastVerified` or `evidence`"},
      {profile_with("targetGame", "id", R"("x")"),
       "unknown field `id`, expected one of `name`, `build`, `engineVersion`"},
      {profile_with("asset", "packageSizeBytes", "5"),
       "unknown field `packageSizeBytes`, expected one of `fileName`, `sha256`, `sizeBytes`, "
       "`localSourcePath`, `downloadUrl`"},
      {profile_with("asset", "localSourcePath", nullptr), "missing field `localSourcePath`"},
      {profile_with("installLayout", "kind", R"("Win64-flat")"),
       "unknown variant `Win64-flat`, expected `win64-flat` or `ue4ss-subfolder`"},
      {profile_with("installLayout", "kind", "false"), "expected value"},
      {profile_with("installLayout", "optionalFiles", "null"),
       "invalid type: null, expected a sequence"},
      {profile_with("managerPolicy", "installUe4ss", R"("true")"),
       R"(invalid type: string "true", expected a boolean)"},
      {profile_with("managerPolicy", "baseGameMutationPolicy", nullptr),
       "missing field `baseGameMutationPolicy`"},
      {profile_with("candidateCapabilities", "x", R"({"status": "Verified", "description": "d"})"),
       "unknown variant `Verified`, expected one of `verified`, `candidate`, `unverified`, "
       "`deferred`, `unsupported`"},
      {positional_profile(8), "invalid length 10, expected struct RuntimeProfile with 12 elements"},
      {positional_profile(10),
       "invalid length 10, expected struct RuntimeProfile with 12 elements"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(c.text, runtime_profile_decl()), c.error) << c.text;
  }
  // The size is an unsigned integer, so a sign, a fraction and an exponent are all refused, even
  // though 1e3 is a whole number. Only the failure is required here, not its wording.
  for (const char* size : {"-1", "1.5", "1e3"}) {
    EXPECT_NE(read_error(profile_with("asset", "sizeBytes", size), runtime_profile_decl()), "ok")
        << size;
  }
}

// The readers judge form only: values that the validator rejects still read.
TEST(RuntimeProfileTest, ReadersAcceptWhatOnlyTheValidatorRejects) {
  // Zero must stay a present value and not turn into an empty optional, since the validator
  // refuses zero but accepts a missing size.
  auto zero = read_record_document(profile_with("asset", "sizeBytes", "0"), runtime_profile_decl());
  ASSERT_TRUE(zero.ok()) << format_json_read_error(zero.error());
  EXPECT_EQ(zero->asset.size_bytes, 0u);
  EXPECT_EQ(error_text(validate_runtime_profile(*zero)),
            "InvalidCatalog: runtime profile asset sizeBytes must be positive");

  // The text is 2^64 - 1, the top of the range. It has to arrive exactly, which a detour through a
  // double would not allow.
  auto largest = read_record_document(profile_with("asset", "sizeBytes", "18446744073709551615"),
                                      runtime_profile_decl());
  ASSERT_TRUE(largest.ok());
  EXPECT_EQ(largest->asset.size_bytes, UINT64_MAX);

  auto no_files = read_record_document(profile_with("installLayout", "requiredFiles", "[]"),
                                       runtime_profile_decl());
  ASSERT_TRUE(no_files.ok());
  EXPECT_TRUE(no_files->install_layout.required_files.empty());

  // Surrounding spaces and upper case must survive reading, because the validator compares the
  // mode as it stands.
  auto mode = read_record_document(
      profile_with("managerPolicy", "defaultModsPathMode", R"(" Anything at all ")"),
      runtime_profile_decl());
  ASSERT_TRUE(mode.ok());
  EXPECT_EQ(mode->manager_policy.default_mods_path_mode, " Anything at all ");

  // With nine values candidateCapabilities at index 9 takes its default, and the error again comes
  // from validation at index 10.
  EXPECT_EQ(read_error(positional_profile(9), runtime_profile_decl()),
            "invalid length 10, expected struct RuntimeProfile with 12 elements");
}

// An asset may also be an array in declaration order: file name, digest, size, local path, URL.
// Two and three values give the same error, because the size at index 2 may be left out and the
// first required value lacking is the local path at index 3. With four values only the URL is
// missing, and it becomes an empty optional.
TEST(RuntimeProfileTest, AssetPositionalForm) {
  const std::string sha = kSha;
  EXPECT_EQ(read_error(R"(["a.zip", ")" + sha + R"(", 5])", runtime_asset_decl()),
            "invalid length 3, expected struct RuntimeAsset with 5 elements");
  EXPECT_EQ(read_error(R"(["a.zip", ")" + sha + R"("])", runtime_asset_decl()),
            "invalid length 3, expected struct RuntimeAsset with 5 elements");
  auto asset =
      read_record_document(R"(["a.zip", ")" + sha + R"(", null, "a/a.zip"])", runtime_asset_decl());
  ASSERT_TRUE(asset.ok());
  EXPECT_EQ(*asset, (RuntimeAsset{"a.zip", sha, std::nullopt, "a/a.zip", std::nullopt}));
}

// Notes is the last field and has a default, so eleven values are enough. Comparing with a full
// profile whose notes are cleared shows that the other eleven landed in their own fields.
TEST(RuntimeProfileTest, ElevenPositionalValuesGiveEmptyNotes) {
  auto p = read_record_document(positional_profile(11), runtime_profile_decl());
  ASSERT_TRUE(p.ok()) << format_json_read_error(p.error());
  EXPECT_TRUE(p->notes.empty());
  RuntimeProfile expected = full_profile();
  expected.notes.clear();
  EXPECT_EQ(*p, expected);
}

TEST(RuntimeProfileTest, StatusObjectFormAndRepeatedCapabilityNames) {
  // An enumeration may be given as an object with the name as its single key and null as its
  // value. Writing it gives the plain string, so this form does not survive a round trip.
  auto p = read_record_document(profile_with("", "status", R"({"retired": null})"),
                                runtime_profile_decl());
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->status, RuntimeProfileStatus::retired);
  EXPECT_EQ(write_runtime_profile_status_json(p->status), JsonValue("retired"));

  // The repeated name is put into the raw text so that the reader itself meets the duplicate. The
  // search text must match the test document character for character, spaces included: if it is
  // not found, replace throws std::out_of_range.
  std::string text = kTestRuntimeProfile;
  const std::string first =
      R"("lua-mods": {"status": "verified", "description": "Loads Lua mods"})";
  text.replace(text.find(first), first.size(),
               first + R"(, "a": {"status": "verified", "description": "first"},)" +
                   R"( "a": {"status": "verified", "description": "second"})");
  auto repeated = read_record_document(text, runtime_profile_decl());
  ASSERT_TRUE(repeated.ok()) << format_json_read_error(repeated.error());
  // Two original names plus "a" make three, so the repeated name counts once. Its later value wins
  // and no error is raised.
  ASSERT_EQ(repeated->verified_capabilities.size(), 3u);
  EXPECT_EQ(repeated->verified_capabilities.begin()->first, "a");
  EXPECT_EQ(repeated->verified_capabilities.at("a").description, "second");
}

TEST(RuntimeProfileTest, OptionalProfile) {
  // The leading space shows that white space is skipped before the reader decides between null and
  // a profile.
  JsonReader null_reader(" null");
  auto none = read_optional_runtime_profile(null_reader);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  JsonReader number_reader("5");
  auto bad = read_optional_runtime_profile(number_reader);
  ASSERT_FALSE(bad.ok());
  // Anything but null goes to the profile reader, so the error is that reader's own and does not
  // mention null as a choice.
  EXPECT_EQ(bad.error().description, "invalid type: integer `5`, expected struct RuntimeProfile");
  JsonReader profile_reader(kTestRuntimeProfile);
  auto some = read_optional_runtime_profile(profile_reader);
  ASSERT_TRUE(some.ok());
  EXPECT_EQ(*some, full_profile());
}

// Calls the enumeration readers directly on a JsonReader, without a record around them. The object
// form works here as well, and the trailing space in "retired " shows that names are not trimmed
// before matching.
TEST(RuntimeProfileTest, EnumerationReaders) {
  JsonReader status(R"({"deferred": null})");
  auto s = read_capability_status(status);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, CapabilityStatus::deferred);
  EXPECT_EQ(write_capability_status_json(*s), JsonValue("deferred"));
  JsonReader kind(R"("ue4ss-subfolder")");
  auto k = read_install_layout_kind(kind);
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(write_install_layout_kind_json(*k), JsonValue("ue4ss-subfolder"));
  JsonReader bad("\"retired \"");
  auto b = read_runtime_profile_status(bad);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().description,
            "unknown variant `retired `, expected one of `pinned`, `candidate`, `retired`");
}

// The digests sit on both sides of each limit: 7 and 40 digits pass, 6 and 41 fail. "abcdefg" has
// a good length and fails on the g alone. Upper case passes.
TEST(RuntimeProfileTest, GitShaAndEngineVersionRules) {
  for (const std::string& sha :
       std::vector<std::string>{"abcdef1", std::string(40, 'f'), "ABCDEF0123"}) {
    EXPECT_EQ(error_text(validate_git_sha(sha)), "ok") << sha;
  }
  for (const std::string& sha :
       std::vector<std::string>{"abcdef", std::string(41, 'f'), "abcdefg", ""}) {
    EXPECT_EQ(error_text(validate_git_sha(sha)), "InvalidCatalog: invalid runtime gitSha: " + sha);
  }
  // Leading zeros and runs of several digits pass, since the parts are judged as digits and not as
  // numbers. The refused list has a missing or third part, an empty run, a sign, a space and a
  // letter.
  for (const char* v : {"5.1", "05.01", "10.27"}) {
    EXPECT_EQ(error_text(validate_engine_version(v)), "ok") << v;
  }
  for (const char* v : {"5", "5.1.2", ".5", "5.", "5..1", "5.a", "+5.1", "5 .1", ""}) {
    EXPECT_EQ(error_text(validate_engine_version(v)),
              std::string("InvalidCatalog: invalid engineVersion: ") + v);
  }
}

// Breaks one rule per case, so the error can come from no other. Version and game build report
// InvalidManifest and paths report UnsafePackagePath, while the remaining rules here report
// InvalidCatalog. A few changes index into the lists, so the test document needs at least two
// required files and one optional file.
TEST(RuntimeProfileTest, EachRuleReportsItsError) {
  using P = RuntimeProfile;
  struct Case {
    const char* name;
    std::function<void(P&)> change;
    // A std::string because the 97-byte case joins a literal with a generated id.
    std::string error;
  } cases[] = {
      {"schema last digit", [](P& p) { p.schema = "velquarra.runtime-profile.v2"; },
       "InvalidCatalog: unsupported runtime profile schema: velquarra.runtime-profile.v2"},
      {"empty id", [](P& p) { p.id = ""; }, "InvalidCatalog: runtime profile id is empty"},
      {"one-character id", [](P& p) { p.id = "a"; },
       "InvalidCatalog: invalid runtime profile id: a"},
      {"97-byte id", [](P& p) { p.id = std::string(97, 'a'); },
       "InvalidCatalog: invalid runtime profile id: " + std::string(97, 'a')},
      {"upper-case id", [](P& p) { p.id = "ue4ss-A"; },
       "InvalidCatalog: invalid runtime profile id: ue4ss-A"},
      {"leading dash", [](P& p) { p.id = "-ue4ss"; },
       "InvalidCatalog: invalid runtime profile id: -ue4ss"},
      {"leading dot", [](P& p) { p.id = ".ue4ss"; },
       "InvalidCatalog: invalid runtime profile id: .ue4ss"},
      {"leading underscore", [](P& p) { p.id = "_ue4ss"; },
       "InvalidCatalog: invalid runtime profile id: _ue4ss"},
      {"non-ASCII id", [](P& p) { p.id = "ue4ss-\xc3\xa9"; },
       "InvalidCatalog: invalid runtime profile id: ue4ss-\xc3\xa9"},
      {"runtime id case", [](P& p) { p.runtime.id = "UE4SS"; },
       "InvalidCatalog: unsupported runtime id: UE4SS"},
      {"runtime version", [](P& p) { p.runtime.version = "3.0"; },
       "InvalidManifest: invalid version: 3.0"},
      {"git sha", [](P& p) { p.runtime.git_sha = "a1b2c3"; },
       "InvalidCatalog: invalid runtime gitSha: a1b2c3"},
      {"game build", [](P& p) { p.target_game.build = "build-1"; },
       "InvalidManifest: invalid targetGameBuild: build-1"},
      {"engine version", [](P& p) { p.target_game.engine_version = "5"; },
       "InvalidCatalog: invalid engineVersion: 5"},
      {"asset sha256", [](P& p) { p.asset.sha256 = "abc"; }, "InvalidCatalog: invalid sha256: abc"},
      {"zero size", [](P& p) { p.asset.size_bytes = 0; },
       "InvalidCatalog: runtime profile asset sizeBytes must be positive"},
      {"local source path", [](P& p) { p.asset.local_source_path = "C:runtime.zip"; },
       "UnsafePackagePath: C:runtime.zip"},
      {"game executable directory", [](P& p) { p.install_layout.game_executable_directory = "/"; },
       "UnsafePackagePath: /"},
      {"mods directory", [](P& p) { p.install_layout.mods_directory = "a/../b"; },
       "UnsafePackagePath: a/../b"},
      {"mods file", [](P& p) { p.install_layout.mods_file = "../mods.txt"; },
       "UnsafePackagePath: ../mods.txt"},
      {"log file", [](P& p) { p.install_layout.log_file = " "; }, "UnsafePackagePath:  "},
      {"no required files", [](P& p) { p.install_layout.required_files.clear(); },
       "InvalidCatalog: runtime profile requiredFiles is empty"},
      {"required file", [](P& p) { p.install_layout.required_files[1] = "..\\UE4SS.dll"; },
       "UnsafePackagePath: ..\\UE4SS.dll"},
      {"optional file", [](P& p) { p.install_layout.optional_files[0] = "\\\\?\\x"; },
       "UnsafePackagePath: \\\\?\\x"},
      {"pinned without UE4SS", [](P& p) { p.manager_policy.install_ue4ss = false; },
       "InvalidCatalog: pinned runtime profile must install UE4SS"},
      {"mods path mode case",
       [](P& p) { p.manager_policy.default_mods_path_mode = "UE4SS-mods-folder"; },
       "InvalidCatalog: unsupported defaultModsPathMode: UE4SS-mods-folder"},
      {"mods path mode spaces",
       [](P& p) { p.manager_policy.default_mods_path_mode = " ue4ss-mods-folder"; },
       "InvalidCatalog: unsupported defaultModsPathMode:  ue4ss-mods-folder"},
      {"blank mutation policy", [](P& p) { p.manager_policy.base_game_mutation_policy = "  "; },
       "InvalidCatalog: runtime profile baseGameMutationPolicy is empty"},
      {"blank last verified", [](P& p) { p.validation.last_verified = "\t"; },
       "InvalidCatalog: runtime profile validation.lastVerified is empty"},
      {"no evidence", [](P& p) { p.validation.evidence.clear(); },
       "InvalidCatalog: runtime profile validation.evidence is empty"},
      {"rooted evidence", [](P& p) { p.validation.evidence.push_back("/var/log/x"); },
       "UnsafePackagePath: /var/log/x"},
      {"verified capability not verified",
       [](P& p) { p.verified_capabilities["lua-mods"].status = CapabilityStatus::candidate; },
       "InvalidCatalog: verified capability is not verified: lua-mods"},
      {"verified capability description",
       [](P& p) { p.verified_capabilities["lua-mods"].description = " "; },
       "InvalidCatalog: runtime capability description is empty: lua-mods"},
      {"candidate capability description",
       [](P& p) { p.candidate_capabilities["blueprint-mods"].description = ""; },
       "InvalidCatalog: runtime capability description is empty: blueprint-mods"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one change from leaking into the next.
    RuntimeProfile profile = full_profile();
    c.change(profile);
    EXPECT_EQ(error_text(validate_runtime_profile(profile)), c.error) << c.name;
  }
}

// The other side of the limits above. An id of 96 bytes passes where 97 fails, it may start with a
// digit, and underscore, dot and dash are fine after the first character.
TEST(RuntimeProfileTest, AcceptedEdges) {
  using P = RuntimeProfile;
  struct Case {
    const char* name;
    std::function<void(P&)> change;
  } cases[] = {
      {"96-byte id", [](P& p) { p.id = std::string(96, '9'); }},
      {"mixed id", [](P& p) { p.id = "0a_b.c-d"; }},
      {"no size", [](P& p) { p.asset.size_bytes.reset(); }},
      {"no optional files", [](P& p) { p.install_layout.optional_files.clear(); }},
      {"candidate without UE4SS",
       [](P& p) {
         // The rule that UE4SS must be installed holds for pinned profiles only, so the status has
         // to change along with the flag.
         p.status = RuntimeProfileStatus::candidate;
         p.manager_policy.install_ue4ss = false;
       }},
      {"retired without UE4SS",
       [](P& p) {
         p.status = RuntimeProfileStatus::retired;
         p.manager_policy.install_ue4ss = false;
       }},
      {"external mods paths",
       [](P& p) { p.manager_policy.default_mods_path_mode = "external-mods-paths"; }},
      {"unsupported candidate capability",
       [](P& p) {
         // Only the verified map ties its entries to a status. A candidate entry may have another
         // one, but still needs a description that is not blank.
         p.candidate_capabilities["x"] = {CapabilityStatus::unsupported, "not yet"};
       }},
      {"free texts",
       [](P& p) {
         // None of these texts is checked: the names may be empty, the URL need not look like one,
         // a note may be blank, and a capability may even have an empty name as long as its status
         // and description hold.
         p.runtime.name = "";
         p.asset.file_name = "";
         p.asset.download_url = "not a url";
         p.notes = {""};
         p.verified_capabilities[""] = {CapabilityStatus::verified, "unnamed"};
       }},
  };
  for (const Case& c : cases) {
    RuntimeProfile profile = full_profile();
    c.change(profile);
    EXPECT_EQ(error_text(validate_runtime_profile(profile)), "ok") << c.name;
  }
}

// Each case breaks two rules and expects the earlier one's error. This fixes the order of the
// checks, so moving a check in the validator can change which message a user sees and fail here.
TEST(RuntimeProfileTest, FirstFailingRuleWins) {
  using P = RuntimeProfile;
  struct Case {
    const char* name;
    std::function<void(P&)> change;
    const char* error;
  } cases[] = {
      {"schema before id",
       [](P& p) {
         p.schema = "x";
         p.id = "A";
       },
       "InvalidCatalog: unsupported runtime profile schema: x"},
      {"mods file before required files",
       [](P& p) {
         p.install_layout.mods_file = "/mods.txt";
         p.install_layout.required_files.clear();
       },
       "UnsafePackagePath: /mods.txt"},
      {"required before optional files",
       [](P& p) {
         // The optional file is broken first but the required one is reported, so the result
         // follows the validator's order and not the order of the edits.
         p.install_layout.optional_files[0] = "../o";
         p.install_layout.required_files.push_back("../r");
       },
       "UnsafePackagePath: ../r"},
      {"verified capabilities in name order",
       [](P& p) {
         // Both entries break the same rule. The map is walked in name order, so "cpp-mods" is
         // named although "lua-mods" was changed first.
         p.verified_capabilities["lua-mods"].status = CapabilityStatus::candidate;
         p.verified_capabilities["cpp-mods"].status = CapabilityStatus::candidate;
       },
       "InvalidCatalog: verified capability is not verified: cpp-mods"},
      {"status before description",
       [](P& p) {
         // Both faults are in one entry: its status is judged before its description.
         p.verified_capabilities["cpp-mods"].description = "";
         p.verified_capabilities["cpp-mods"].status = CapabilityStatus::deferred;
       },
       "InvalidCatalog: verified capability is not verified: cpp-mods"},
      {"version before git sha",
       [](P& p) {
         p.runtime.version = "x";
         p.runtime.git_sha = "x";
       },
       "InvalidManifest: invalid version: x"},
  };
  for (const Case& c : cases) {
    RuntimeProfile profile = full_profile();
    c.change(profile);
    EXPECT_EQ(error_text(validate_runtime_profile(profile)), c.error) << c.name;
  }
}

// The base fixture supplies the directory dir_ and write(), which puts a text in a named file and
// returns its path.
class RuntimeProfileFileTest : public testing::DocumentFileTest {};

// Loads the file, writes the profile out indented with a final line break, and loads that.
// Equality at both steps shows that the loader agrees with the in-memory reader and that writing
// loses no field.
TEST_F(RuntimeProfileFileTest, LoadedProfileRoundTrips) {
  const os::Path path = write("profile.json", kTestRuntimeProfile);
  auto loaded = load_runtime_profile_from_file(path);
  ASSERT_TRUE(loaded.ok()) << error_text(loaded);
  EXPECT_EQ(*loaded, full_profile());
  const os::Path again =
      write("again.json", write_json_pretty(write_runtime_profile_json(*loaded)) + "\n");
  auto reloaded = load_runtime_profile_from_file(again);
  ASSERT_TRUE(reloaded.ok()) << error_text(reloaded);
  EXPECT_EQ(*reloaded, *loaded);
}

TEST_F(RuntimeProfileFileTest, LoaderErrors) {
  const os::Path missing = dir_ / "missing.json";
  auto absent = load_runtime_profile_from_file(missing);
  ASSERT_FALSE(absent.ok());
  // The error is taken apart by type, since the path and the system's kind of failure are separate
  // members.
  const auto* io = absent.error().as<err::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, missing);
  EXPECT_EQ(io->source.kind, os::IoKind::NotFound);

  // The byte 0xFF never occurs in UTF-8. The failure is an Io error and not InvalidJson, so the
  // text encoding is judged before any parsing.
  const os::Path latin1 = write("latin1.json", "{\"id\": \"\xff\"}");
  auto bad_text = load_runtime_profile_from_file(latin1);
  ASSERT_FALSE(bad_text.ok());
  io = bad_text.error().as<err::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->source.message, "stream did not contain valid UTF-8");

  // The first text is broken JSON, the second is well-formed but has a key the profile doesn't
  // know. Both count as InvalidJson with the path, so a form error from the record reader is
  // reported just like a syntax error. Each pass overwrites the same file.
  for (const char* text : {"{", R"({"schema": "velquarra.runtime-profile.v1", "extra": 1})"}) {
    const os::Path path = write("bad.json", text);
    auto bad = load_runtime_profile_from_file(path);
    ASSERT_FALSE(bad.ok());
    const auto* json = bad.error().as<err::InvalidJson>();
    ASSERT_NE(json, nullptr) << error_text(bad);
    EXPECT_EQ(json->path, path);
  }

  std::string wrong_schema = kTestRuntimeProfile;
  // Eighteen is the length of "runtime-profile.v1", so just that piece is swapped and the
  // "velquarra." before it stays.
  wrong_schema.replace(wrong_schema.find("runtime-profile.v1"), 18, "runtime-profile.v0");
  // The document reads well and fails only in validation, which shows that the loader runs the
  // validator and passes its error on in the same words as a direct call.
  EXPECT_EQ(error_text(load_runtime_profile_from_file(write("v0.json", wrong_schema))),
            "InvalidCatalog: unsupported runtime profile schema: velquarra.runtime-profile.v0");
}

}  // namespace
}  // namespace vq
