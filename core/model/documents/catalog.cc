/*
 * Turns catalog JSON into typed records, checks their values and turns them back into JSON. One
 * static table per record type pairs JSON keys with struct members, and both the readers and the
 * writers run on those tables. Reading settles form only, and a separate validation pass then
 * applies the value rules and stops at the first one broken. Loading from a file joins the two
 * steps, so its caller gets a catalog that passed both, while the plain readers leave validation
 * to their caller. The lookups hand out pointers and views into the catalog's own storage, which
 * must therefore outlive them.
 */
#include "core/model/documents/catalog.h"

#include <set>
#include <utility>

#include "core/model/documents/document_file.h"
#include "core/model/paths.h"
#include "core/model/rules.h"

namespace vq {
namespace {

// Reads a whole JSON array whose elements all follow one record table. The list field reports
// failure as false and leaves the details in the reader, so the error has to be taken from there.
// Elements read before a failing one are dropped with the local vector, and a caller never
// receives a partial list.
template <class T>
JsonRead<std::vector<T>> read_list(JsonReader& reader, const RecordDecl<T>& decl) {
  std::vector<T> values;
  if (!list(record(decl)).read(reader, values)) return reader.take_error();
  return values;
}

// Covers the framework's own fields, of which the record table has only established the form. The
// optional id and game build are checked just when present, so leaving them out is valid but a
// malformed value is not.
Status validate_framework(const CatalogFramework& framework) {
  VQ_TRY(validate_version(framework.version));
  if (framework.id) VQ_TRY(validate_id(*framework.id));
  if (framework.target_game_build) VQ_TRY(validate_game_build(*framework.target_game_build));
  VQ_TRY(require_package_url(framework.package_url));
  // Compares an optional with a plain value, which is false when the optional is empty. A missing
  // size therefore passes, a size of 0 is refused and a size of 1 is accepted.
  if (framework.package_size_bytes == uint64_t{0}) {
    return invalid_catalog("catalog framework packageSizeBytes must be positive");
  }
  return validate_sha256_hex(framework.sha256);
}

// The reader accepts a required key whose text is blank, so blank values are caught here. Name,
// channel and platform have no format rule of their own and share one message; version, URL and
// digest go through their specific checks below.
Status validate_manager(const CatalogManager& manager) {
  if (is_blank(manager.name) || is_blank(manager.channel) || is_blank(manager.platform)) {
    return invalid_catalog("catalog manager metadata contains an empty required field");
  }
  VQ_TRY(validate_version(manager.version));
  VQ_TRY(require_package_url(manager.download_url));
  VQ_TRY(validate_sha256_hex(manager.sha256));
  if (manager.target_game_build) VQ_TRY(validate_game_build(*manager.target_game_build));
  return validate_dependency_map(manager.dependencies);
}

}  // namespace

// ---------------------------------------------------------------------------
// Record tables.

const RecordDecl<CatalogVersion>& catalog_version_decl() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid and tables from other source files can be used without depending on static
  // initialization order. Plain string members use required fields, std::optional members use
  // optional fields and containers use defaulted fields; a change to a member's type in the struct
  // needs the matching change here.
  static const RecordDecl<CatalogVersion> decl(
      "CatalogVersion",
      {
          required_field("version", &CatalogVersion::version, text()),
          required_field("targetGameBuild", &CatalogVersion::target_game_build, text()),
          optional_field("packageUrl", &CatalogVersion::package_url, text()),
          optional_field({"packageSizeBytes", "sizeBytes"}, &CatalogVersion::package_size_bytes,
                         u64()),
          optional_field("sha256", &CatalogVersion::sha256, text()),
          optional_field("artifactStatus", &CatalogVersion::artifact_status, text()),
          optional_field("downloadEnabled", &CatalogVersion::download_enabled, boolean()),
          defaulted_field("dependencies", &CatalogVersion::dependencies, text_map(text())),
          defaulted_field("entrypoints", &CatalogVersion::entrypoints,
                          list(record(mod_entrypoint_decl()))),
          optional_field("modConfig", &CatalogVersion::mod_config, record(mod_config_decl())),
          optional_field("publishedAt", &CatalogVersion::published_at, text()),
          optional_field("status", &CatalogVersion::status, text()),
      });
  return decl;
}

const RecordDecl<CatalogFramework>& catalog_framework_decl() {
  static const RecordDecl<CatalogFramework> decl(
      "CatalogFramework",
      {
          optional_field("id", &CatalogFramework::id, text()),
          optional_field("name", &CatalogFramework::name, text()),
          required_field("version", &CatalogFramework::version, text()),
          optional_field("targetGameBuild", &CatalogFramework::target_game_build, text()),
          required_field("packageUrl", &CatalogFramework::package_url, text()),
          optional_field({"packageSizeBytes", "sizeBytes"}, &CatalogFramework::package_size_bytes,
                         u64()),
          required_field("sha256", &CatalogFramework::sha256, text()),
          optional_field("artifactStatus", &CatalogFramework::artifact_status, text()),
          optional_field("downloadEnabled", &CatalogFramework::download_enabled, boolean()),
          optional_field("apiUrl", &CatalogFramework::api_url, text()),
      });
  return decl;
}

const RecordDecl<CatalogManager>& catalog_manager_decl() {
  static const RecordDecl<CatalogManager> decl(
      "CatalogManager",
      {
          required_field("name", &CatalogManager::name, text()),
          required_field("version", &CatalogManager::version, text()),
          required_field("channel", &CatalogManager::channel, text()),
          required_field("platform", &CatalogManager::platform, text()),
          required_field("downloadUrl", &CatalogManager::download_url, text()),
          required_field("sha256", &CatalogManager::sha256, text()),
          optional_field("targetGameBuild", &CatalogManager::target_game_build, text()),
          defaulted_field("dependencies", &CatalogManager::dependencies, text_map(text())),
          optional_field("artifactStatus", &CatalogManager::artifact_status, text()),
          optional_field("downloadEnabled", &CatalogManager::download_enabled, boolean()),
          optional_field("apiUrl", &CatalogManager::api_url, text()),
      });
  return decl;
}

const RecordDecl<CatalogMod>& catalog_mod_decl() {
  // Building this table calls the version table's function, and the catalog table in turn calls
  // this one. The nesting has to stay free of cycles, because a function-local static that is
  // reached again during its own initialization is undefined behavior.
  static const RecordDecl<CatalogMod> decl(
      "CatalogMod",
      {
          required_field("id", &CatalogMod::id, text()),
          required_field("name", &CatalogMod::name, text()),
          optional_field("summary", &CatalogMod::summary, text()),
          optional_field("description", &CatalogMod::description, text()),
          defaulted_field("authors", &CatalogMod::authors, list(text())),
          defaulted_field("tags", &CatalogMod::tags, list(text())),
          optional_field("detailUrl", &CatalogMod::detail_url, text()),
          optional_field("apiUrl", &CatalogMod::api_url, text()),
          optional_field("latest", &CatalogMod::latest, record(catalog_version_decl())),
          defaulted_field("versions", &CatalogMod::versions, list(record(catalog_version_decl()))),
      });
  return decl;
}

const RecordDecl<Catalog>& catalog_decl() {
  static const RecordDecl<Catalog> decl(
      "Catalog",
      {
          required_field("schema", &Catalog::schema, text()),
          required_field("generatedAt", &Catalog::generated_at, text()),
          optional_field("apiVersion", &Catalog::api_version, text()),
          optional_field("baseUrl", &Catalog::base_url, text()),
          optional_field("runtime", &Catalog::runtime, record(runtime_profile_decl())),
          optional_field("framework", &Catalog::framework, record(catalog_framework_decl())),
          optional_field("manager", &Catalog::manager, record(catalog_manager_decl())),
          optional_field("gameBuildCompatibilityUrl", &Catalog::game_build_compatibility_url,
                         text()),
          defaulted_field("supportedGameBuilds", &Catalog::supported_game_builds, list(text())),
          defaulted_field("mods", &Catalog::mods, list(record(catalog_mod_decl()))),
      });
  return decl;
}

// ---------------------------------------------------------------------------
// Readers.

JsonRead<CatalogVersion> read_catalog_version(JsonReader& reader) {
  // Uses the same table that the mod and catalog tables nest, so a version read alone and one
  // inside a full catalog obey the same form. No value rule runs here: a blank version text, for
  // instance, is left for validate_catalog_version.
  return read_record(reader, catalog_version_decl());
}
JsonRead<std::optional<CatalogVersion>> read_optional_catalog_version(JsonReader& reader) {
  return read_optional_record(reader, catalog_version_decl());
}
JsonRead<std::vector<CatalogVersion>> read_catalog_version_list(JsonReader& reader) {
  return read_list(reader, catalog_version_decl());
}
JsonRead<CatalogFramework> read_catalog_framework(JsonReader& reader) {
  return read_record(reader, catalog_framework_decl());
}
JsonRead<std::optional<CatalogFramework>> read_optional_catalog_framework(JsonReader& reader) {
  return read_optional_record(reader, catalog_framework_decl());
}
JsonRead<CatalogManager> read_catalog_manager(JsonReader& reader) {
  return read_record(reader, catalog_manager_decl());
}
JsonRead<std::optional<CatalogManager>> read_optional_catalog_manager(JsonReader& reader) {
  return read_optional_record(reader, catalog_manager_decl());
}
JsonRead<CatalogMod> read_catalog_mod(JsonReader& reader) {
  return read_record(reader, catalog_mod_decl());
}
JsonRead<std::vector<CatalogMod>> read_catalog_mod_list(JsonReader& reader) {
  return read_list(reader, catalog_mod_decl());
}
JsonRead<Catalog> read_catalog(JsonReader& reader) { return read_record(reader, catalog_decl()); }

// ---------------------------------------------------------------------------
// Validation.

Status require_package_url(std::string_view url) {
  if (is_blank(url)) return invalid_catalog("catalog packageUrl is empty");
  return Ok{};
}

// Folds the inner error into the message text, so the result is a catalog error whatever kind came
// in. For mod "a.b" at version 1.0.0 the text starts "catalog modConfig is invalid for a.b 1.0.0:
// " and ends with the formatted inner error.
ManagerError wrap_mod_config_error(std::string_view mod_id, const CatalogVersion& version,
                                   const ManagerError& error) {
  return invalid_catalog("catalog modConfig is invalid for " + std::string(mod_id) + " " +
                         version.version + ": " + format_manager_error(error));
}

Status validate_catalog_version(std::string_view mod_id, const CatalogVersion& version,
                                bool artifact_required) {
  VQ_TRY(validate_version(version.version));
  VQ_TRY(validate_game_build(version.target_game_build));

  const bool has_url = version.package_url.has_value();
  const bool has_sha = version.sha256.has_value();
  // URL and digest must come as a pair, since a package without a digest could not be checked.
  // With only one of them the first test refuses the version. With neither, the version passes
  // when the artifact is optional and fails when it is required. With both, it goes on to the
  // value checks.
  if (has_url != has_sha || (!has_url && artifact_required)) {
    return invalid_catalog("catalog version artifact metadata is incomplete: " +
                           std::string(mod_id) + " " + version.version);
  }
  // The pair rule above guarantees a digest whenever there is a URL, which is what makes
  // dereferencing sha256 valid in this block.
  if (has_url) {
    VQ_TRY(require_package_url(*version.package_url));
    VQ_TRY(validate_sha256_hex(*version.sha256));
    if (version.package_size_bytes == uint64_t{0}) {
      return invalid_catalog("catalog version packageSizeBytes must be positive: " +
                             std::string(mod_id) + " " + version.version);
    }
  }

  // The key is the id of the mod depended on and must meet the id rule. The requirement is tested
  // only for being non-blank here, so its syntax is not judged at this point.
  for (const auto& [key, requirement] : version.dependencies) {
    VQ_TRY(validate_id(key));
    if (is_blank(requirement)) {
      return invalid_catalog("catalog dependency requirement is empty: " + std::string(mod_id) +
                             " -> " + key);
    }
  }
  // Entrypoint paths come from the catalog document, so each must pass the relative path rule
  // before the version is accepted.
  for (const ModEntrypoint& entrypoint : version.entrypoints) {
    VQ_TRY(validate_safe_relative_path(entrypoint.path));
  }
  if (version.mod_config) {
    // Keeps the status instead of passing the error straight on, because the config's own error
    // does not say which mod and version it belongs to.
    Status config = validate_mod_config(*version.mod_config);
    if (!config.ok()) return wrap_mod_config_error(mod_id, version, config.error());
  }
  return Ok{};
}

Status validate_catalog(const Catalog& catalog) {
  // The schema is compared first, so a document of another schema is reported as unsupported and
  // not by some later rule it happens to break.
  if (catalog.schema != kCatalogSchema) {
    return invalid_catalog("unsupported catalog schema: " + catalog.schema);
  }
  if (is_blank(catalog.generated_at)) return invalid_catalog("catalog generatedAt is empty");
  if (catalog.framework) VQ_TRY(validate_framework(*catalog.framework));
  if (catalog.runtime) VQ_TRY(validate_runtime_profile(*catalog.runtime));
  if (catalog.manager) VQ_TRY(validate_manager(*catalog.manager));

  // Ids are folded to ASCII lower case; the id rule admits no upper case,
  // so two ids that passed it collide exactly when they are equal.
  std::set<std::string, std::less<>> seen;
  for (const CatalogMod& mod : catalog.mods) {
    // The id rule has to run before the duplicate test, which relies on it, and before the later
    // messages that quote the id.
    VQ_TRY(validate_id(mod.id));
    // insert() returns false in `second` when the id is already in the set. With two mods named
    // "a.b", the first is inserted and the second ends validation.
    if (!seen.insert(ascii_lowercase(mod.id)).second) {
      return invalid_catalog("duplicate catalog mod id: " + mod.id);
    }
    if (is_blank(mod.name)) return invalid_catalog("catalog mod name is empty: " + mod.id);
    // The latest version must carry an artifact, while entries in `versions` may lack one. The
    // same entry without URL and digest is thus accepted in the list but refused as latest.
    if (mod.latest) VQ_TRY(validate_catalog_version(mod.id, *mod.latest, true));
    for (const CatalogVersion& version : mod.versions) {
      VQ_TRY(validate_catalog_version(mod.id, version, false));
    }
  }
  return Ok{};
}

// ---------------------------------------------------------------------------
// Loading.

Result<Catalog> load_catalog_from_file(const std::filesystem::path& path) {
  VQ_TRY_ASSIGN(Catalog catalog, read_record_file(path, catalog_decl()));
  // Validation sits between reading and returning, so a catalog that is well formed but breaks a
  // rule gives an error and no catalog.
  VQ_TRY(validate_catalog(catalog));
  return catalog;
}

// ---------------------------------------------------------------------------
// Lookups.

Result<const CatalogMod*> find_catalog_mod(std::span<const CatalogMod> mods, std::string_view id) {
  for (const CatalogMod& mod : mods) {
    // Points into the caller's storage, not at a copy; growing or destroying the underlying vector
    // leaves the pointer dangling. Stopping at the first match loses nothing in a validated
    // catalog, where ids are unique.
    if (mod.id == id) return &mod;
  }
  return invalid_catalog("catalog mod not found: " + std::string(id));
}

Result<const CatalogVersion*> require_latest_version(const CatalogMod& mod) {
  if (!mod.latest) return invalid_catalog("catalog mod has no latest version: " + mod.id);
  // Address of the value inside the optional, so it lasts only while `mod` lives and its latest
  // version is not reset.
  return &*mod.latest;
}

Result<VersionArtifact> require_version_artifact(const CatalogMod& mod,
                                                 const CatalogVersion& version) {
  // Both parts are tested again because a version taken from the `versions` list may validly have
  // no artifact, and a version that was only read has not had the pair rule applied.
  if (!version.package_url || !version.sha256) {
    return invalid_catalog("catalog mod " + mod.id + " latest version " + version.version +
                           " has no artifact");
  }
  // Holds string views into `version`, so the version must outlive the result. `mod` serves only
  // the error message.
  return VersionArtifact{*version.package_url, *version.sha256};
}

// ---------------------------------------------------------------------------
// Writers.

JsonValue write_catalog_version_json(const CatalogVersion& version) {
  // The table that reads a version also writes it, so a field added there takes part in both
  // directions. The validators are not called on the way out, and a caller that needs a valid
  // document must run them first.
  return write_record(catalog_version_decl(), version);
}
JsonValue write_catalog_framework_json(const CatalogFramework& framework) {
  return write_record(catalog_framework_decl(), framework);
}
JsonValue write_catalog_manager_json(const CatalogManager& manager) {
  return write_record(catalog_manager_decl(), manager);
}
JsonValue write_catalog_mod_json(const CatalogMod& mod) {
  return write_record(catalog_mod_decl(), mod);
}
JsonValue write_catalog_json(const Catalog& catalog) {
  return write_record(catalog_decl(), catalog);
}

}  // namespace vq
