// The mod catalog that the catalog service publishes: the mods on offer with
// their versions and package artifacts, the runtime profile to install, the
// game's framework package and a release of the manager itself. Read
// strictly, validated as a whole, loaded from files, and written
// back as JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/documents/mod_config.h"
#include "core/model/documents/mod_entrypoint.h"
#include "core/model/documents/runtime_profile.h"
#include "core/model/errors.h"
#include "core/model/json_reader.h"
#include "core/model/json_value.h"
#include "core/model/record_reader.h"
#include "core/model/rules.h"

namespace vq {

inline constexpr std::string_view kCatalogSchema = "vqmods.catalog.v1";

// One published version of a catalog mod.
struct CatalogVersion {
  std::string version;
  std::string target_game_build;
  // The package artifact: the URL and the digest belong together.
  std::optional<std::string> package_url;
  std::optional<uint64_t> package_size_bytes;  // also read as "sizeBytes"
  std::optional<std::string> sha256;
  std::optional<std::string> artifact_status;
  std::optional<bool> download_enabled;
  DependencyMap dependencies;
  std::vector<ModEntrypoint> entrypoints;
  std::optional<ModConfig> mod_config;
  std::optional<std::string> published_at;
  std::optional<std::string> status;

  friend bool operator==(const CatalogVersion&, const CatalogVersion&) = default;
};

// The package of the game's own mod framework.
struct CatalogFramework {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::string version;
  std::optional<std::string> target_game_build;
  std::string package_url;
  std::optional<uint64_t> package_size_bytes;  // also read as "sizeBytes"
  std::string sha256;
  std::optional<std::string> artifact_status;
  std::optional<bool> download_enabled;
  std::optional<std::string> api_url;

  friend bool operator==(const CatalogFramework&, const CatalogFramework&) = default;
};

// A release of the manager program that the catalog names.
struct CatalogManager {
  std::string name;
  std::string version;
  std::string channel;
  std::string platform;
  std::string download_url;
  std::string sha256;
  std::optional<std::string> target_game_build;
  DependencyMap dependencies;
  std::optional<std::string> artifact_status;
  std::optional<bool> download_enabled;
  std::optional<std::string> api_url;

  friend bool operator==(const CatalogManager&, const CatalogManager&) = default;
};

struct CatalogMod {
  std::string id;
  std::string name;
  std::optional<std::string> summary;
  std::optional<std::string> description;
  std::vector<std::string> authors;
  std::vector<std::string> tags;
  std::optional<std::string> detail_url;
  std::optional<std::string> api_url;
  // The version the catalog operations install; need not be among `versions`.
  std::optional<CatalogVersion> latest;
  std::vector<CatalogVersion> versions;

  friend bool operator==(const CatalogMod&, const CatalogMod&) = default;
};

struct Catalog {
  std::string schema;
  std::string generated_at;
  std::optional<std::string> api_version;
  std::optional<std::string> base_url;
  std::optional<RuntimeProfile> runtime;
  std::optional<CatalogFramework> framework;
  std::optional<CatalogManager> manager;
  std::optional<std::string> game_build_compatibility_url;
  std::vector<std::string> supported_game_builds;
  std::vector<CatalogMod> mods;

  friend bool operator==(const Catalog&, const Catalog&) = default;
};

// Record tables.
const RecordDecl<CatalogVersion>& catalog_version_decl();
const RecordDecl<CatalogFramework>& catalog_framework_decl();
const RecordDecl<CatalogManager>& catalog_manager_decl();
const RecordDecl<CatalogMod>& catalog_mod_decl();
const RecordDecl<Catalog>& catalog_decl();

// Readers (form only). The optional readers give none for null.
JsonRead<CatalogVersion> read_catalog_version(JsonReader& reader);
JsonRead<std::optional<CatalogVersion>> read_optional_catalog_version(JsonReader& reader);
JsonRead<std::vector<CatalogVersion>> read_catalog_version_list(JsonReader& reader);
JsonRead<CatalogFramework> read_catalog_framework(JsonReader& reader);
JsonRead<std::optional<CatalogFramework>> read_optional_catalog_framework(JsonReader& reader);
JsonRead<CatalogManager> read_catalog_manager(JsonReader& reader);
JsonRead<std::optional<CatalogManager>> read_optional_catalog_manager(JsonReader& reader);
JsonRead<CatalogMod> read_catalog_mod(JsonReader& reader);
JsonRead<std::vector<CatalogMod>> read_catalog_mod_list(JsonReader& reader);
JsonRead<Catalog> read_catalog(JsonReader& reader);

// InvalidCatalog "catalog packageUrl is empty" for a blank URL.
Status require_package_url(std::string_view url);

// InvalidCatalog "catalog modConfig is invalid for {mod} {version}: {inner}".
ManagerError wrap_mod_config_error(std::string_view mod_id, const CatalogVersion& version,
                                   const ManagerError& error);

// The first rule the version breaks. `mod_id` only names the mod in
// messages; `artifact_required` is true for a mod's "latest".
Status validate_catalog_version(std::string_view mod_id, const CatalogVersion& version,
                                bool artifact_required);

// The first rule the catalog breaks: schema, generatedAt, framework, runtime,
// manager, then each mod in list order.
Status validate_catalog(const Catalog& catalog);

// Reads, parses and validates a catalog file; Io / InvalidJson carry the
// path. (Catalogs named by URL: core/net/url_documents.h.)
Result<Catalog> load_catalog_from_file(const std::filesystem::path& path);

// The first mod whose id equals `id` byte for byte (never null on success).
Result<const CatalogMod*> find_catalog_mod(std::span<const CatalogMod> mods, std::string_view id);
// The mod's "latest" (never null on success).
Result<const CatalogVersion*> require_latest_version(const CatalogMod& mod);

// A version's package URL and SHA-256, viewing into the version.
struct VersionArtifact {
  std::string_view package_url;
  std::string_view sha256;
};
Result<VersionArtifact> require_version_artifact(const CatalogMod& mod,
                                                 const CatalogVersion& version);

// Writers: every key, none as null, "packageSizeBytes" never as "sizeBytes".
JsonValue write_catalog_version_json(const CatalogVersion& version);
JsonValue write_catalog_framework_json(const CatalogFramework& framework);
JsonValue write_catalog_manager_json(const CatalogManager& manager);
JsonValue write_catalog_mod_json(const CatalogMod& mod);
JsonValue write_catalog_json(const Catalog& catalog);

}  // namespace vq
