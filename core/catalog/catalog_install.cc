/*
 * Turns a catalog and a list of selected mod ids into an installed runtime, framework and set of
 * mods. The install runs in two phases: the first resolves each package to a local path and checks
 * its digest, the second installs from those same paths. What the first phase learns is carried
 * over in the verified list and in an index of the mod folders already present. The game's change
 * lock must be held across both phases, so one overload takes it and the other expects it from the
 * caller. The resolve functions only locate a package; hashing it is left to whoever calls them.
 */
#include "core/catalog/catalog_install.h"

#include <optional>
#include <utility>

#include "core/catalog/artifact_cache.h"
#include "core/catalog/catalog_checks.h"
#include "core/catalog/catalog_state.h"
#include "core/catalog/install_order.h"
#include "core/install/game_layout.h"
#include "core/install/mod_folder_name.h"
#include "core/model/documents/mod_manifest.h"
#include "core/model/paths.h"
#include "core/model/record_reader.h"
#include "core/model/rules.h"
#include "core/net/fetch.h"
#include "os/fs.h"
#include "os/utf.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRuntimeArtifactLabel = "runtime artifact";
constexpr std::string_view kCatalogArtifactLabel = "catalog artifact";

// A mod package found and verified before the install phase.
struct VerifiedModArtifact {
  // The id and version as the catalog spells them; the install later demands both of the package.
  std::string id;
  std::string version;
  fs::path package;
  // The catalog's digest, kept so that the package can be hashed again once it has been installed.
  std::string sha256;
};

// The local file a "file://" artifact URL names. A network or device path
// is refused before it is touched: probing one would offer the player's
// Windows credentials to whatever host it names.
Result<fs::path> local_artifact_file(std::string_view url, std::string_view label) {
  // A URL that does not convert to a path is carried on as its own text, so the checks below
  // decide on it and the error shows it.
  const std::string local = file_url_to_path(url).value_or(std::string(url));
  const fs::path path = os::path_from_utf8(local);
  auto not_a_file = [&] {
    return invalid_argument(std::string(label) + " is not a file: " + path_text(path));
  };
  if (is_network_or_device_path(local)) return not_a_file();
  if (!os::is_file(path)) return not_a_file();
  return path;
}

// The prefix must match exactly, in lower case; any other URL only supplies a file name to look up
// in the cache, since nothing here downloads.
bool is_file_url(std::string_view url) { return url.starts_with("file://"); }

Status require_cache_directory(const fs::path& cache_root) {
  if (!os::is_directory(cache_root)) {
    return invalid_argument("artifact cache is not a directory: " + path_text(cache_root));
  }
  return Ok{};
}

Result<VerifiedModArtifact> verify_mod_artifact(const fs::path& cache_root, const Catalog& catalog,
                                                const std::string& id) {
  VQ_TRY_ASSIGN(const CatalogMod* mod, find_catalog_mod(catalog.mods, id));
  VQ_TRY_ASSIGN(const CatalogVersion* latest, require_latest_version(*mod));
  VQ_TRY_ASSIGN(const VersionArtifact artifact, require_version_artifact(*mod, *latest));
  VQ_TRY_ASSIGN(fs::path package,
                resolve_catalog_artifact(cache_root, ArtifactKind::Mod, mod->id, latest->version,
                                         artifact.package_url, artifact.sha256));
  VQ_TRY(verify_file_sha256(package, artifact.sha256));
  return VerifiedModArtifact{mod->id, latest->version, std::move(package),
                             std::string(artifact.sha256)};
}

// The folders of the Mods folder the install writes into that already hold
// a mod, by lower-cased manifest id. The framework's folder is never a
// mod's: the framework install replaces it.
Result<InstalledModIndex> installed_mod_folders(const fs::path& game_root) {
  // The scan gets an empty enabled map because only the folder of each mod is used from its
  // result.
  VQ_TRY_ASSIGN(const GameLayout layout, resolve_default_game_layout(game_root));
  VQ_TRY_ASSIGN(ModsFolderScan scan, scan_mods_folder(layout.mods_dir, EnabledMap{}));
  InstalledModIndex usable;
  for (auto& [id, entry] : scan.installed) {
    if (ascii_iequals(entry.folder, kFrameworkFolder)) continue;
    // A mod in a folder whose name fails validation is left out of the index, so its update is
    // installed as if the mod were new.
    if (!validate_mod_folder_name(entry.folder).ok()) continue;
    usable.emplace(id, std::move(entry));
  }
  return usable;
}

}  // namespace

Result<fs::path> resolve_runtime_artifact(const fs::path& cache_root, const Catalog& catalog) {
  // Callers may come here without having run the catalog checks, so the profile is tested before
  // it is dereferenced.
  if (!catalog.runtime.has_value()) {
    return invalid_catalog("catalog does not contain a pinned runtime profile");
  }
  const RuntimeProfile& profile = *catalog.runtime;
  const RuntimeAsset& asset = profile.asset;
  VQ_TRY_ASSIGN(
      std::string structured,
      artifact_cache_relative_path(ArtifactKind::Runtime, profile.runtime.id,
                                   profile.runtime.version, asset.sha256, asset.file_name));
  std::vector<std::string> candidates{std::move(structured), asset.file_name};
  if (asset.download_url.has_value()) {
    const std::string& url = *asset.download_url;
    if (is_file_url(url)) return local_artifact_file(url, kRuntimeArtifactLabel);
    VQ_TRY_ASSIGN(std::string url_name, artifact_file_name_from_url(url));
    // The asset's file name goes through the same reduction as the URL, so that the two are
    // compared in the same form.
    VQ_TRY_ASSIGN(const std::string asset_name, artifact_file_name_from_url(asset.file_name));
    if (url_name != asset_name) {
      // Downloads store the runtime under the URL's name.
      VQ_TRY_ASSIGN(std::string downloaded,
                    artifact_cache_relative_path(ArtifactKind::Runtime, profile.runtime.id,
                                                 profile.runtime.version, asset.sha256, url));
      // Inserted second so that both digest-named paths come before the bare names. With the file
      // name "rt.zip" and a URL ending in "/rt-2.zip", the order is "runtime/.../rt.zip",
      // "runtime/.../rt-2.zip", "rt.zip", "rt-2.zip", then the local source path.
      candidates.insert(candidates.begin() + 1, std::move(downloaded));
    }
    candidates.push_back(std::move(url_name));
  }
  candidates.push_back(asset.local_source_path);
  return find_artifact_in_cache(cache_root, candidates, kRuntimeArtifactLabel);
}

Result<fs::path> resolve_catalog_artifact(const fs::path& cache_root, ArtifactKind kind,
                                          std::string_view id, std::string_view version,
                                          std::string_view package_url, std::string_view sha256) {
  // For a local file the kind, id, version and digest play no part in the lookup.
  if (is_file_url(package_url)) return local_artifact_file(package_url, kCatalogArtifactLabel);
  VQ_TRY_ASSIGN(std::string file_name, artifact_file_name_from_url(package_url));
  VQ_TRY_ASSIGN(std::string structured,
                artifact_cache_relative_path(kind, id, version, sha256, file_name));
  // For a mod whose URL ends in "/a.zip" this tries "mods/{id}/{version}/{sha256}/a.zip", then
  // "a.zip" directly in the cache root.
  return find_artifact_in_cache(cache_root, {std::move(structured), std::move(file_name)},
                                kCatalogArtifactLabel);
}

Result<CatalogInstallReport> install_catalog_mods(const fs::path& game_root, const Catalog& catalog,
                                                  const fs::path& cache_root,
                                                  std::span<const std::string> selected_ids,
                                                  bool require_selection) {
  // The lock is a local of this function, so it is held until the other overload has returned,
  // through the checks as well as the install.
  VQ_TRY_ASSIGN(const GameChangeLock lock, lock_game_for_change(game_root));
  return install_catalog_mods(lock, game_root, catalog, cache_root, selected_ids,
                              require_selection);
}

Result<CatalogInstallReport> install_catalog_mods(const GameChangeLock& held,
                                                  const fs::path& game_root, const Catalog& catalog,
                                                  const fs::path& cache_root,
                                                  std::span<const std::string> selected_ids,
                                                  bool require_selection) {
  // Checks and verification: nothing in the game folder changes until every
  // artifact is found and matches its digest.
  VQ_TRY(check_catalog_for_install(catalog, selected_ids, require_selection));
  VQ_TRY(require_cache_directory(cache_root));
  VQ_TRY_ASSIGN(const std::vector<std::string> order, resolve_install_order(catalog, selected_ids));
  std::vector<std::string> dependency_mods = collect_dependency_mods(order, selected_ids);

  // Dereferencing the runtime and the framework relies on the catalog check above, which fails
  // when either is absent.
  const RuntimeProfile& profile = *catalog.runtime;
  const CatalogFramework& framework = *catalog.framework;
  VQ_TRY_ASSIGN(const fs::path runtime_package, resolve_runtime_artifact(cache_root, catalog));
  VQ_TRY(verify_file_sha256(runtime_package, profile.asset.sha256));
  // This id only selects the cache folder; the package itself is always required to carry
  // kFrameworkModId.
  const std::string framework_id = framework.id.value_or(std::string(kFrameworkModId));
  VQ_TRY_ASSIGN(
      const fs::path framework_package,
      resolve_catalog_artifact(cache_root, ArtifactKind::Framework, framework_id, framework.version,
                               framework.package_url, framework.sha256));
  VQ_TRY(verify_file_sha256(framework_package, framework.sha256));
  std::vector<VerifiedModArtifact> verified;
  verified.reserve(order.size());
  for (const std::string& id : order) {
    VQ_TRY_ASSIGN(VerifiedModArtifact artifact, verify_mod_artifact(cache_root, catalog, id));
    verified.push_back(std::move(artifact));
  }
  // An update goes into the folder the mod already occupies; otherwise a
  // package named after its version would land beside the old one.
  InstalledModIndex installed;
  // With no mods to install the scan is skipped, so a Mods folder that cannot be scanned does not
  // stop the install at this point.
  if (!verified.empty()) {
    VQ_TRY_ASSIGN(installed, installed_mod_folders(game_root));
  }

  CatalogInstallReport report;
  report.catalog_schema = catalog.schema;
  report.catalog_generated_at = catalog.generated_at;
  report.selected_mods.assign(selected_ids.begin(), selected_ids.end());
  report.dependency_mods = std::move(dependency_mods);

  // The first step that changes the game. A failure from here on returns only the error, and the
  // partly filled report is dropped.
  VQ_TRY_ASSIGN(report.runtime, install_catalog_runtime(held, game_root, profile, runtime_package,
                                                        profile.asset.sha256));

  PackageInstallOptions framework_options;
  framework_options.expected_id = std::string(kFrameworkModId);
  framework_options.expected_version = framework.version;
  framework_options.expected_folder = std::string(kFrameworkFolder);
  framework_options.replace_existing = true;
  framework_options.enable_after_install = true;
  VQ_TRY_ASSIGN(report.framework,
                install_local_package(held, game_root, framework_package, framework_options));
  report.enabled_mods.push_back(report.framework.folder);

  for (const VerifiedModArtifact& artifact : verified) {
    PackageInstallOptions options;
    options.expected_id = artifact.id;
    options.expected_version = artifact.version;
    // The index is keyed by lower-cased id: "Foo.Bar" is looked up as "foo.bar", and if that mod
    // sits in "Foo-1.0", version 1.1 goes into "Foo-1.0" too. Without a match no folder is
    // demanded.
    if (auto found = installed.find(ascii_lowercase(artifact.id)); found != installed.end()) {
      options.expected_folder = found->second.folder;
    }
    options.replace_existing = true;
    options.enable_after_install = true;
    VQ_TRY_ASSIGN(InstalledMod mod,
                  install_local_package(held, game_root, artifact.package, options));
    // The package must still be the one verified before the install.
    VQ_TRY(verify_file_sha256(artifact.package, artifact.sha256));
    // The folder name must be copied before the next line moves the mod away.
    report.enabled_mods.push_back(mod.folder);
    report.installed_mods.push_back(std::move(mod));
  }
  return report;
}

JsonValue write_catalog_install_report_json(const CatalogInstallReport& report) {
  // Starts as an array, so that a report without mods still writes an empty list.
  JsonValue installed = JsonValue::array();
  for (const InstalledMod& mod : report.installed_mods) {
    installed.push_back(write_installed_mod_json(mod));
  }
  JsonValue out = JsonValue::object();
  out.set("catalogSchema", report.catalog_schema);
  out.set("catalogGeneratedAt", report.catalog_generated_at);
  out.set("runtime", write_runtime_install_report_json(report.runtime));
  out.set("framework", write_installed_mod_json(report.framework));
  out.set("selectedMods", list(text()).write(report.selected_mods));
  out.set("dependencyMods", list(text()).write(report.dependency_mods));
  out.set("installedMods", std::move(installed));
  out.set("enabledMods", list(text()).write(report.enabled_mods));
  return out;
}

}  // namespace vq
