// The runtime profile: one build of the UE4SS scripting runtime for the game
// and how the manager installs it (the package, where its files go, what the
// manager may do with it, which capabilities are verified), read from a
// profile file or from a catalog's "runtime" block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/json_reader.h"
#include "core/model/json_value.h"
#include "core/model/record_reader.h"

namespace vq {

inline constexpr std::string_view kRuntimeProfileSchema = "velquarra.runtime-profile.v1";
inline constexpr std::string_view kUe4ssRuntimeId = "ue4ss";

enum class CapabilityStatus { verified, candidate, unverified, deferred, unsupported };

inline constexpr EnumVariant<CapabilityStatus> kCapabilityStatuses[] = {
    {"verified", CapabilityStatus::verified},       {"candidate", CapabilityStatus::candidate},
    {"unverified", CapabilityStatus::unverified},   {"deferred", CapabilityStatus::deferred},
    {"unsupported", CapabilityStatus::unsupported},
};

enum class InstallLayoutKind { win64_flat, ue4ss_subfolder };

inline constexpr EnumVariant<InstallLayoutKind> kInstallLayoutKinds[] = {
    {"win64-flat", InstallLayoutKind::win64_flat},
    {"ue4ss-subfolder", InstallLayoutKind::ue4ss_subfolder},
};

enum class RuntimeProfileStatus { pinned, candidate, retired };

inline constexpr EnumVariant<RuntimeProfileStatus> kRuntimeProfileStatuses[] = {
    {"pinned", RuntimeProfileStatus::pinned},
    {"candidate", RuntimeProfileStatus::candidate},
    {"retired", RuntimeProfileStatus::retired},
};

// The runtime package.
struct RuntimeAsset {
  std::string file_name;
  std::string sha256;
  std::optional<uint64_t> size_bytes;
  std::string local_source_path;
  std::optional<std::string> download_url;

  friend bool operator==(const RuntimeAsset&, const RuntimeAsset&) = default;
};

// Where the runtime's files go, relative to the game install root; the file
// lists are relative to the game executable folder.
struct RuntimeInstallLayout {
  InstallLayoutKind kind = InstallLayoutKind::win64_flat;
  std::string game_executable_directory;
  std::string mods_directory;
  std::string mods_file;
  std::string log_file;
  std::vector<std::string> required_files;
  std::vector<std::string> optional_files;

  friend bool operator==(const RuntimeInstallLayout&, const RuntimeInstallLayout&) = default;
};

// What the manager may do with the runtime.
struct RuntimeManagerPolicy {
  bool install_ue4ss = false;
  bool install_framework = false;
  bool expose_ue4ss_to_users = false;
  bool allow_manual_runtime_selection = false;
  std::string default_mods_path_mode;
  std::string base_game_mutation_policy;

  friend bool operator==(const RuntimeManagerPolicy&, const RuntimeManagerPolicy&) = default;
};

struct RuntimeCapability {
  CapabilityStatus status = CapabilityStatus::verified;
  std::string description;

  friend bool operator==(const RuntimeCapability&, const RuntimeCapability&) = default;
};

// Capability name -> capability, in ascending byte order of the names.
using RuntimeCapabilityMap = std::map<std::string, RuntimeCapability>;

// The runtime build a profile describes.
struct RuntimeDescriptor {
  std::string id;
  std::string name;
  std::string channel;
  std::string version;
  std::string git_sha;
  std::string build_configuration;
  std::string upstream_repository;
  std::string upstream_release;

  friend bool operator==(const RuntimeDescriptor&, const RuntimeDescriptor&) = default;
};

struct RuntimeTargetGame {
  std::string name;
  std::string build;
  std::string engine_version;

  friend bool operator==(const RuntimeTargetGame&, const RuntimeTargetGame&) = default;
};

// The profile's last verification.
struct RuntimeValidation {
  std::string last_verified;
  std::vector<std::string> evidence;

  friend bool operator==(const RuntimeValidation&, const RuntimeValidation&) = default;
};

struct RuntimeProfile {
  std::string schema;
  std::string id;
  RuntimeProfileStatus status = RuntimeProfileStatus::pinned;
  RuntimeDescriptor runtime;
  RuntimeTargetGame target_game;
  RuntimeAsset asset;
  RuntimeInstallLayout install_layout;
  RuntimeManagerPolicy manager_policy;
  RuntimeCapabilityMap verified_capabilities;
  RuntimeCapabilityMap candidate_capabilities;
  RuntimeValidation validation;
  std::vector<std::string> notes;

  friend bool operator==(const RuntimeProfile&, const RuntimeProfile&) = default;
};

// Record tables, for the readers of documents that embed these records.
const RecordDecl<RuntimeAsset>& runtime_asset_decl();
const RecordDecl<RuntimeInstallLayout>& runtime_install_layout_decl();
const RecordDecl<RuntimeManagerPolicy>& runtime_manager_policy_decl();
const RecordDecl<RuntimeCapability>& runtime_capability_decl();
const RecordDecl<RuntimeDescriptor>& runtime_descriptor_decl();
const RecordDecl<RuntimeTargetGame>& runtime_target_game_decl();
const RecordDecl<RuntimeValidation>& runtime_validation_decl();
const RecordDecl<RuntimeProfile>& runtime_profile_decl();

// Readers.
JsonRead<RuntimeAsset> read_runtime_asset(JsonReader& reader);
JsonRead<RuntimeInstallLayout> read_runtime_install_layout(JsonReader& reader);
JsonRead<RuntimeManagerPolicy> read_runtime_manager_policy(JsonReader& reader);
JsonRead<RuntimeCapability> read_runtime_capability(JsonReader& reader);
JsonRead<CapabilityStatus> read_capability_status(JsonReader& reader);
JsonRead<InstallLayoutKind> read_install_layout_kind(JsonReader& reader);
JsonRead<RuntimeDescriptor> read_runtime_descriptor(JsonReader& reader);
JsonRead<RuntimeTargetGame> read_runtime_target_game(JsonReader& reader);
JsonRead<RuntimeValidation> read_runtime_validation(JsonReader& reader);
JsonRead<RuntimeProfileStatus> read_runtime_profile_status(JsonReader& reader);
JsonRead<RuntimeProfile> read_runtime_profile(JsonReader& reader);
// None for null; any other value is read as a profile.
JsonRead<std::optional<RuntimeProfile>> read_optional_runtime_profile(JsonReader& reader);

// InvalidCatalog "invalid runtime gitSha: {}": 7 to 40 hex digits.
Status validate_git_sha(std::string_view git_sha);
// InvalidCatalog "invalid engineVersion: {}": two digit runs joined by ".".
Status validate_engine_version(std::string_view engine_version);
// The first rule the profile breaks, checked in a fixed order.
Status validate_runtime_profile(const RuntimeProfile& profile);
// Reads, parses and validates a profile file (Io / InvalidJson carry `path`).
Result<RuntimeProfile> load_runtime_profile_from_file(const std::filesystem::path& path);

// Writers.
JsonValue write_runtime_asset_json(const RuntimeAsset& asset);
JsonValue write_runtime_install_layout_json(const RuntimeInstallLayout& layout);
JsonValue write_runtime_manager_policy_json(const RuntimeManagerPolicy& policy);
JsonValue write_runtime_capability_json(const RuntimeCapability& capability);
JsonValue write_capability_status_json(CapabilityStatus status);
JsonValue write_install_layout_kind_json(InstallLayoutKind kind);
JsonValue write_runtime_descriptor_json(const RuntimeDescriptor& descriptor);
JsonValue write_runtime_target_game_json(const RuntimeTargetGame& target_game);
JsonValue write_runtime_validation_json(const RuntimeValidation& validation);
JsonValue write_runtime_profile_status_json(RuntimeProfileStatus status);
JsonValue write_runtime_profile_json(const RuntimeProfile& profile);

}  // namespace vq
