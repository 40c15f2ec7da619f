// The manager-release document: the newest release of the manager program
// itself, with one download per platform, as the catalog service publishes
// it. Read strictly, validated, and loaded from files; only the
// platform record has a writer (the release check prints the chosen one).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/json_reader.h"
#include "core/model/json_value.h"
#include "core/model/record_reader.h"
#include "core/model/rules.h"

namespace vq {

inline constexpr std::string_view kManagerReleaseSchema = "vqmods.manager-release.v1";

struct ManagerReleasePlatform {
  std::string id;  // e.g. "windows-x64"; compared ignoring ASCII case
  std::string label;
  std::string download_url;
  std::string sha256;
  std::optional<std::string> artifact_status;
  std::optional<bool> download_enabled;
  std::optional<std::string> source_executable_sha256;

  friend bool operator==(const ManagerReleasePlatform&, const ManagerReleasePlatform&) = default;
};

struct ManagerRelease {
  std::string name;
  std::string version;
  std::string channel;
  std::optional<std::string> target_game_build;
  DependencyMap dependencies;
  std::vector<ManagerReleasePlatform> platforms;
  std::string catalog_url;
  std::vector<std::string> notes;

  friend bool operator==(const ManagerRelease&, const ManagerRelease&) = default;
};

struct ManagerReleaseDocument {
  std::string schema;
  std::string generated_at;
  ManagerRelease release;

  friend bool operator==(const ManagerReleaseDocument&, const ManagerReleaseDocument&) = default;
};

const RecordDecl<ManagerReleasePlatform>& manager_release_platform_decl();
const RecordDecl<ManagerRelease>& manager_release_decl();
const RecordDecl<ManagerReleaseDocument>& manager_release_document_decl();

JsonRead<ManagerReleaseDocument> read_manager_release_document(JsonReader& reader);
JsonRead<ManagerRelease> read_manager_release(JsonReader& reader);
JsonRead<ManagerReleasePlatform> read_release_platform(JsonReader& reader);
JsonRead<std::vector<ManagerReleasePlatform>> read_release_platform_list(JsonReader& reader);

// InvalidCatalog "invalid manager release platform id: {}": 1 to 64 ASCII
// letters, digits, ".", "_" or "-".
Status validate_platform_id(std::string_view id);

// The first rule the document breaks, checked in a fixed order.
Status validate_manager_release(const ManagerReleaseDocument& document);

// Reads, parses and validates a document file; Io / InvalidJson carry the
// path. (Documents named by URL: core/net/url_documents.h.)
Result<ManagerReleaseDocument> load_manager_release_from_file(const std::filesystem::path& path);

// Every key, none as null.
JsonValue write_manager_release_platform_json(const ManagerReleasePlatform& platform);

}  // namespace vq
