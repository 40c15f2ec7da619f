/*
 * Converts runtime profiles between JSON and structs and decides whether a profile's content is
 * acceptable. Each record type has one field table, used by its reader and its writer alike, so
 * the two agree on field names. Reading settles shape, types and enum words, and
 * validate_runtime_profile then applies the content rules and stops at the first one broken.
 * load_runtime_profile_from_file joins both steps, while the read functions return values that
 * have not been validated and the writers do not validate either. The tables for smaller records
 * are built into the profile's table, each on first use.
 */
#include "core/model/documents/runtime_profile.h"

#include <utility>

#include "core/model/documents/document_file.h"
#include "core/model/errors.h"
#include "core/model/paths.h"
#include "core/model/rules.h"

namespace vq {
namespace {

// A plain range test does not depend on the locale and accepts any char value, whereas
// std::isdigit is undefined for negative ones, such as bytes above 127 where char is signed.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_hex(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Unlike mod ids, profile ids may be up to 96 bytes long.
bool is_valid_profile_id(std::string_view id) {
  // The length test must come first, as it makes id[0] and substr(1) valid. Lengths 2 and 96 are
  // both accepted.
  if (id.size() < 2 || id.size() > 96) return false;
  // The first character may be a digit but not punctuation: "0a" passes and "-a" does not.
  if (!is_ascii_lower(id[0]) && !is_ascii_digit(id[0])) return false;
  for (char c : id.substr(1)) {
    // Punctuation is free after the first character, so "a-" and "a..b" pass, while an upper-case
    // letter is refused anywhere.
    if (!is_ascii_lower(c) && !is_ascii_digit(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

// An empty run counts as a failure, which is how validate_engine_version refuses "5." and ".4".
// The digits are not converted to a number, so a long run cannot overflow.
bool is_digit_run(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

template <class E, std::size_t N>
const EnumKind<E>& enum_kind(const EnumVariant<E> (&table)[N]) {
  // The static belongs to the pair of enum type and table length, not to the table passed in. A
  // second table with the same type and length would silently get the kind built from the first,
  // so keep to one table for each enum type.
  static const EnumKind<E> kind = enumeration(table);
  return kind;
}

template <class E, std::size_t N>
JsonRead<E> read_enum(JsonReader& reader, const EnumVariant<E> (&table)[N]) {
  // The starting value is only a place to read into. It is returned only if the read succeeded.
  E value{};
  if (!enum_kind(table).read(reader, value)) return reader.take_error();
  return value;
}

// Serves both capability maps. With must_be_verified false the status is not looked at, so a
// candidate may have any status but still needs a description. An empty map passes.
Status validate_capabilities(const RuntimeCapabilityMap& capabilities, bool must_be_verified) {
  for (const auto& [name, capability] : capabilities) {
    // Tested before the description, so an entry with both faults is reported as not verified.
    if (must_be_verified && capability.status != CapabilityStatus::verified) {
      return invalid_catalog("verified capability is not verified: " + name);
    }
    if (is_blank(capability.description)) {
      return invalid_catalog("runtime capability description is empty: " + name);
    }
  }
  return Ok{};
}

}  // namespace

// ---------------------------------------------------------------------------
// Record tables.

const RecordDecl<RuntimeAsset>& runtime_asset_decl() {
  // sizeBytes is optional, so an absent size stays distinct from a size of 0, and only the latter
  // is refused in validation. The digest is plain text here, with its form checked later.
  static const RecordDecl<RuntimeAsset> decl(
      "RuntimeAsset",
      {
          required_field("fileName", &RuntimeAsset::file_name, text()),
          required_field("sha256", &RuntimeAsset::sha256, text()),
          optional_field("sizeBytes", &RuntimeAsset::size_bytes, u64()),
          required_field("localSourcePath", &RuntimeAsset::local_source_path, text()),
          optional_field("downloadUrl", &RuntimeAsset::download_url, text()),
      });
  return decl;
}

const RecordDecl<RuntimeInstallLayout>& runtime_install_layout_decl() {
  // An empty requiredFiles list reads without error and is refused only by
  // validate_runtime_profile. There is no such rule for optionalFiles.
  static const RecordDecl<RuntimeInstallLayout> decl(
      "RuntimeInstallLayout",
      {
          required_field("kind", &RuntimeInstallLayout::kind, enumeration(kInstallLayoutKinds)),
          required_field("gameExecutableDirectory",
                         &RuntimeInstallLayout::game_executable_directory, text()),
          required_field("modsDirectory", &RuntimeInstallLayout::mods_directory, text()),
          required_field("modsFile", &RuntimeInstallLayout::mods_file, text()),
          required_field("logFile", &RuntimeInstallLayout::log_file, text()),
          required_field("requiredFiles", &RuntimeInstallLayout::required_files, list(text())),
          defaulted_field("optionalFiles", &RuntimeInstallLayout::optional_files, list(text())),
      });
  return decl;
}

const RecordDecl<RuntimeManagerPolicy>& runtime_manager_policy_decl() {
  // defaultModsPathMode is read as text although validation accepts just two words, so a wrong
  // word gives a validation error and not a reading error.
  static const RecordDecl<RuntimeManagerPolicy> decl(
      "RuntimeManagerPolicy",
      {
          required_field("installUe4ss", &RuntimeManagerPolicy::install_ue4ss, boolean()),
          required_field("installFramework", &RuntimeManagerPolicy::install_framework, boolean()),
          required_field("exposeUe4ssToUsers", &RuntimeManagerPolicy::expose_ue4ss_to_users,
                         boolean()),
          required_field("allowManualRuntimeSelection",
                         &RuntimeManagerPolicy::allow_manual_runtime_selection, boolean()),
          required_field("defaultModsPathMode", &RuntimeManagerPolicy::default_mods_path_mode,
                         text()),
          required_field("baseGameMutationPolicy", &RuntimeManagerPolicy::base_game_mutation_policy,
                         text()),
      });
  return decl;
}

const RecordDecl<RuntimeCapability>& runtime_capability_decl() {
  static const RecordDecl<RuntimeCapability> decl(
      "RuntimeCapability",
      {
          required_field("status", &RuntimeCapability::status, enumeration(kCapabilityStatuses)),
          required_field("description", &RuntimeCapability::description, text()),
      });
  return decl;
}

const RecordDecl<RuntimeDescriptor>& runtime_descriptor_decl() {
  // The id is free text at this stage. Validation then accepts one runtime id only,
  // kUe4ssRuntimeId.
  static const RecordDecl<RuntimeDescriptor> decl(
      "RuntimeDescriptor",
      {
          required_field("id", &RuntimeDescriptor::id, text()),
          required_field("name", &RuntimeDescriptor::name, text()),
          required_field("channel", &RuntimeDescriptor::channel, text()),
          required_field("version", &RuntimeDescriptor::version, text()),
          required_field("gitSha", &RuntimeDescriptor::git_sha, text()),
          required_field("buildConfiguration", &RuntimeDescriptor::build_configuration, text()),
          required_field("upstreamRepository", &RuntimeDescriptor::upstream_repository, text()),
          required_field("upstreamRelease", &RuntimeDescriptor::upstream_release, text()),
      });
  return decl;
}

const RecordDecl<RuntimeTargetGame>& runtime_target_game_decl() {
  // build and engineVersion are text and not numbers. As a number, engine version 5.10 would be
  // the same as 5.1.
  static const RecordDecl<RuntimeTargetGame> decl(
      "RuntimeTargetGame",
      {
          required_field("name", &RuntimeTargetGame::name, text()),
          required_field("build", &RuntimeTargetGame::build, text()),
          required_field("engineVersion", &RuntimeTargetGame::engine_version, text()),
      });
  return decl;
}

const RecordDecl<RuntimeValidation>& runtime_validation_decl() {
  // The evidence entries are file paths and not prose: validation puts each through the relative
  // path rule.
  static const RecordDecl<RuntimeValidation> decl(
      "RuntimeValidation",
      {
          required_field("lastVerified", &RuntimeValidation::last_verified, text()),
          required_field("evidence", &RuntimeValidation::evidence, list(text())),
      });
  return decl;
}

const RecordDecl<RuntimeProfile>& runtime_profile_decl() {
  // Both capability maps use the same value table. What sets them apart is the flag given to
  // validate_capabilities, not the JSON shape, so a change to the capability record affects both.
  static const RecordDecl<RuntimeProfile> decl(
      "RuntimeProfile",
      {
          required_field("schema", &RuntimeProfile::schema, text()),
          required_field("id", &RuntimeProfile::id, text()),
          required_field("status", &RuntimeProfile::status, enumeration(kRuntimeProfileStatuses)),
          required_field("runtime", &RuntimeProfile::runtime, record(runtime_descriptor_decl())),
          required_field("targetGame", &RuntimeProfile::target_game,
                         record(runtime_target_game_decl())),
          required_field("asset", &RuntimeProfile::asset, record(runtime_asset_decl())),
          required_field("installLayout", &RuntimeProfile::install_layout,
                         record(runtime_install_layout_decl())),
          required_field("managerPolicy", &RuntimeProfile::manager_policy,
                         record(runtime_manager_policy_decl())),
          defaulted_field("verifiedCapabilities", &RuntimeProfile::verified_capabilities,
                          text_map(record(runtime_capability_decl()))),
          defaulted_field("candidateCapabilities", &RuntimeProfile::candidate_capabilities,
                          text_map(record(runtime_capability_decl()))),
          required_field("validation", &RuntimeProfile::validation,
                         record(runtime_validation_decl())),
          defaulted_field("notes", &RuntimeProfile::notes, list(text())),
      });
  return decl;
}

// ---------------------------------------------------------------------------
// Readers.

JsonRead<RuntimeAsset> read_runtime_asset(JsonReader& reader) {
  return read_record(reader, runtime_asset_decl());
}
JsonRead<RuntimeInstallLayout> read_runtime_install_layout(JsonReader& reader) {
  return read_record(reader, runtime_install_layout_decl());
}
JsonRead<RuntimeManagerPolicy> read_runtime_manager_policy(JsonReader& reader) {
  return read_record(reader, runtime_manager_policy_decl());
}
JsonRead<RuntimeCapability> read_runtime_capability(JsonReader& reader) {
  return read_record(reader, runtime_capability_decl());
}
JsonRead<CapabilityStatus> read_capability_status(JsonReader& reader) {
  // Uses the same variants as the status field of a capability record, so a status standing alone
  // and one inside a record accept the same words.
  return read_enum(reader, kCapabilityStatuses);
}
JsonRead<InstallLayoutKind> read_install_layout_kind(JsonReader& reader) {
  return read_enum(reader, kInstallLayoutKinds);
}
JsonRead<RuntimeDescriptor> read_runtime_descriptor(JsonReader& reader) {
  return read_record(reader, runtime_descriptor_decl());
}
JsonRead<RuntimeTargetGame> read_runtime_target_game(JsonReader& reader) {
  return read_record(reader, runtime_target_game_decl());
}
JsonRead<RuntimeValidation> read_runtime_validation(JsonReader& reader) {
  return read_record(reader, runtime_validation_decl());
}
JsonRead<RuntimeProfileStatus> read_runtime_profile_status(JsonReader& reader) {
  return read_enum(reader, kRuntimeProfileStatuses);
}
// Nested records are read through the tables named in runtime_profile_decl, not through the reader
// functions above. A special case added to read_runtime_asset, for instance, would not apply to an
// asset inside a profile.
JsonRead<RuntimeProfile> read_runtime_profile(JsonReader& reader) {
  return read_record(reader, runtime_profile_decl());
}
// A successful read may hold no profile, so a caller has to test the read for an error first and
// the optional after that.
JsonRead<std::optional<RuntimeProfile>> read_optional_runtime_profile(JsonReader& reader) {
  return read_optional_record(reader, runtime_profile_decl());
}

// ---------------------------------------------------------------------------
// Validation and loading.

Status validate_git_sha(std::string_view git_sha) {
  // Full 40-digit hashes and abbreviations down to 7 digits pass, in either letter case. "abc123"
  // fails with 6.
  bool ok = git_sha.size() >= 7 && git_sha.size() <= 40;
  for (char c : git_sha) {
    // Ends the loop once the verdict is negative. Without it, a later hex digit would overwrite ok
    // and hide an earlier bad character.
    if (!ok) break;
    ok = is_ascii_hex(c);
  }
  if (!ok) return invalid_catalog("invalid runtime gitSha: " + std::string(git_sha));
  return Ok{};
}

Status validate_engine_version(std::string_view engine_version) {
  // Splits at the first dot. "5.4" gives "5" and "4", while "5.4.1" leaves "4.1" on the right,
  // which is no run of digits, so a third part is refused.
  const std::size_t dot = engine_version.find('.');
  // The npos test is needed and has to come first. Without it, dot + 1 would wrap to 0 for "5",
  // both halves would be "5", and a version with no dot would pass.
  const bool ok = dot != std::string_view::npos && is_digit_run(engine_version.substr(0, dot)) &&
                  is_digit_run(engine_version.substr(dot + 1));
  if (!ok) return invalid_catalog("invalid engineVersion: " + std::string(engine_version));
  return Ok{};
}

// Returns the first broken rule, so the order of the statements decides which message a profile
// with several faults gives. VQ_TRY leaves the function with the failing status of the rule it
// wraps.
Status validate_runtime_profile(const RuntimeProfile& profile) {
  if (profile.schema != kRuntimeProfileSchema) {
    return invalid_catalog("unsupported runtime profile schema: " + profile.schema);
  }
  // The id rule below would refuse an empty id as well. This line gives it a message of its own,
  // instead of one that ends in nothing.
  if (profile.id.empty()) return invalid_catalog("runtime profile id is empty");
  if (!is_valid_profile_id(profile.id)) {
    return invalid_catalog("invalid runtime profile id: " + profile.id);
  }
  if (profile.runtime.id != kUe4ssRuntimeId) {
    return invalid_catalog("unsupported runtime id: " + profile.runtime.id);
  }
  VQ_TRY(validate_version(profile.runtime.version));
  VQ_TRY(validate_git_sha(profile.runtime.git_sha));
  VQ_TRY(validate_game_build(profile.target_game.build));
  VQ_TRY(validate_engine_version(profile.target_game.engine_version));

  const RuntimeAsset& asset = profile.asset;
  VQ_TRY(validate_sha256_hex(asset.sha256));
  // An absent size is accepted. The first operand also guards the dereference, so the two must
  // stay in this order.
  if (asset.size_bytes && *asset.size_bytes == 0) {
    return invalid_catalog("runtime profile asset sizeBytes must be positive");
  }
  VQ_TRY(validate_safe_relative_path(asset.local_source_path));

  const RuntimeInstallLayout& layout = profile.install_layout;
  // Each layout path goes through the same relative path rule, one by one in a fixed order, so the
  // first bad one decides the error.
  VQ_TRY(validate_safe_relative_path(layout.game_executable_directory));
  VQ_TRY(validate_safe_relative_path(layout.mods_directory));
  VQ_TRY(validate_safe_relative_path(layout.mods_file));
  VQ_TRY(validate_safe_relative_path(layout.log_file));
  // Needed apart from the loop below, which would accept an empty list without testing anything.
  if (layout.required_files.empty()) {
    return invalid_catalog("runtime profile requiredFiles is empty");
  }
  for (const std::string& file : layout.required_files) VQ_TRY(validate_safe_relative_path(file));
  // An empty list passes, but an entry that is present must meet the same path rule as a required
  // file.
  for (const std::string& file : layout.optional_files) VQ_TRY(validate_safe_relative_path(file));

  const RuntimeManagerPolicy& policy = profile.manager_policy;
  // Ties two fields together: only a pinned profile must have installUe4ss set. With any other
  // status the flag may be false.
  if (profile.status == RuntimeProfileStatus::pinned && !policy.install_ue4ss) {
    return invalid_catalog("pinned runtime profile must install UE4SS");
  }
  // Compared exactly, with no trimming or change of case. A new mode has to be added to this
  // condition, since the record table accepts any text.
  if (policy.default_mods_path_mode != "ue4ss-mods-folder" &&
      policy.default_mods_path_mode != "external-mods-paths") {
    return invalid_catalog("unsupported defaultModsPathMode: " + policy.default_mods_path_mode);
  }
  // Any wording is accepted as long as it is not blank.
  if (is_blank(policy.base_game_mutation_policy)) {
    return invalid_catalog("runtime profile baseGameMutationPolicy is empty");
  }

  const RuntimeValidation& validation = profile.validation;
  // Only blank text is refused. The value is not parsed as a date.
  if (is_blank(validation.last_verified)) {
    return invalid_catalog("runtime profile validation.lastVerified is empty");
  }
  // At least one piece of evidence is required, whatever the profile's status. The loop below
  // cannot enforce that, as it does nothing for an empty list.
  if (validation.evidence.empty()) {
    return invalid_catalog("runtime profile validation.evidence is empty");
  }
  for (const std::string& entry : validation.evidence) VQ_TRY(validate_safe_relative_path(entry));

  // The verified map comes first, so its faults hide those among the candidates. Neither call
  // compares the maps, so a name may appear in both.
  VQ_TRY(validate_capabilities(profile.verified_capabilities, /*must_be_verified=*/true));
  VQ_TRY(validate_capabilities(profile.candidate_capabilities, /*must_be_verified=*/false));
  return Ok{};
}

Result<RuntimeProfile> load_runtime_profile_from_file(const std::filesystem::path& path) {
  // A read failure returns from here, so validation sees only a profile that was read completely.
  VQ_TRY_ASSIGN(RuntimeProfile profile, read_record_file(path, runtime_profile_decl()));
  // Keeps the promise to callers that a profile returned from this function has passed every rule,
  // which one from read_runtime_profile has not.
  VQ_TRY(validate_runtime_profile(profile));
  return profile;
}

// ---------------------------------------------------------------------------
// Writers.

JsonValue write_runtime_asset_json(const RuntimeAsset& asset) {
  // Writes from the same table that the reader uses, so a field added there is both read and
  // written without a change here.
  return write_record(runtime_asset_decl(), asset);
}
JsonValue write_runtime_install_layout_json(const RuntimeInstallLayout& layout) {
  return write_record(runtime_install_layout_decl(), layout);
}
JsonValue write_runtime_manager_policy_json(const RuntimeManagerPolicy& policy) {
  return write_record(runtime_manager_policy_decl(), policy);
}
JsonValue write_runtime_capability_json(const RuntimeCapability& capability) {
  return write_record(runtime_capability_decl(), capability);
}
// Takes the word from the table that read_capability_status uses, so a written status can be read
// back. A new enumerator needs its entry in that table before it can be written.
JsonValue write_capability_status_json(CapabilityStatus status) {
  return JsonValue(enum_name(kCapabilityStatuses, status));
}
JsonValue write_install_layout_kind_json(InstallLayoutKind kind) {
  return JsonValue(enum_name(kInstallLayoutKinds, kind));
}
JsonValue write_runtime_descriptor_json(const RuntimeDescriptor& descriptor) {
  return write_record(runtime_descriptor_decl(), descriptor);
}
JsonValue write_runtime_target_game_json(const RuntimeTargetGame& target_game) {
  return write_record(runtime_target_game_decl(), target_game);
}
JsonValue write_runtime_validation_json(const RuntimeValidation& validation) {
  return write_record(runtime_validation_decl(), validation);
}
JsonValue write_runtime_profile_status_json(RuntimeProfileStatus status) {
  return JsonValue(enum_name(kRuntimeProfileStatuses, status));
}
// Does not validate, so a profile changed in memory should go through validate_runtime_profile
// before it is written. As in reading, nested records follow their tables and not the single
// writers above.
JsonValue write_runtime_profile_json(const RuntimeProfile& profile) {
  return write_record(runtime_profile_decl(), profile);
}

}  // namespace vq
