#include "core/catalog/download_plan.h"

#include <utility>
#include <vector>

#include "core/catalog/artifact_cache.h"
#include "core/catalog/catalog_checks.h"
#include "core/catalog/catalog_mod_index.h"
#include "core/catalog/install_order.h"
#include "core/model/paths.h"
#include "core/net/fetch.h"
#include "core/net/file_download.h"
#include "os/fs.h"

namespace vq {
namespace {

constexpr std::string_view kDefaultFrameworkId = "velquarra.framework";

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// True when the path is a file (following links) whose digest is `sha256`.
// A mismatch or a read failure is a miss, never an error: the download that
// follows replaces the file.
bool is_cache_hit(const std::filesystem::path& path, std::string_view sha256) {
  return os::is_file(path) && verify_file_sha256(path, sha256).ok();
}

// Downloads one artifact afresh into its partial file, verifies it and gives
// it the final name. The cached file under the final name is replaced only
// by a verified download, in one rename, so it is never missing or partial.
Status download_artifact(const PlannedArtifact& artifact) {
  VQ_TRY_ASSIGN(const os::FolderLock lock, lock_artifact_folder(artifact.cache_path));
  const std::filesystem::path partial = artifact_partial_path(artifact.cache_path);
  VQ_TRY(download_url_to_file(artifact.url, partial, artifact.size_bytes));
  VQ_TRY(verify_file_sha256(partial, artifact.sha256));

  return move_artifact_into_place(partial, artifact.cache_path);
}

}  // namespace

Result<PlannedArtifact> plan_artifact(const std::filesystem::path& cache_root, ArtifactKind kind,
                                      std::string_view id, std::string_view version,
                                      std::string_view url, std::string_view sha256) {
  if (!starts_with(url, "https://") && !starts_with(url, "http://")) {
    return invalid_catalog("unsupported download URL scheme: " + std::string(url));
  }
  PlannedArtifact artifact;
  artifact.kind = kind;
  artifact.id = std::string(id);
  artifact.version = std::string(version);
  artifact.url = std::string(url);
  artifact.sha256 = std::string(sha256);
  VQ_TRY_ASSIGN(artifact.file_name, artifact_file_name_from_url(url));
  VQ_TRY_ASSIGN(std::string relative, artifact_cache_relative_path(kind, id, version, sha256, url));
  VQ_TRY_ASSIGN(artifact.cache_path, join_safe_relative_path(cache_root, relative));
  artifact.cache_hit = is_cache_hit(artifact.cache_path, sha256);
  return artifact;
}

Result<DownloadPlan> plan_catalog_downloads(const Catalog& catalog,
                                            const std::filesystem::path& cache_root,
                                            std::span<const std::string> selected_ids) {
  // A plan needs no selection: without one it holds the runtime and the
  // framework.
  VQ_TRY(check_catalog_for_install(catalog, selected_ids, /*require_selection=*/false));
  const RuntimeProfile& runtime = *catalog.runtime;
  const CatalogFramework& framework = *catalog.framework;

  VQ_TRY_ASSIGN(std::vector<std::string> order, resolve_install_order(catalog, selected_ids));

  DownloadPlan plan;
  plan.catalog_schema = catalog.schema;
  plan.catalog_generated_at = catalog.generated_at;
  plan.cache_root = cache_root;
  plan.selected_mods.assign(selected_ids.begin(), selected_ids.end());
  plan.dependency_mods = collect_dependency_mods(order, selected_ids);

  // A runtime asset named by a file:// URL is installed from that file in
  // place; only a downloadable one enters the cache.
  const std::optional<std::string>& runtime_url = runtime.asset.download_url;
  if (runtime_url && !file_url_to_path(*runtime_url)) {
    VQ_TRY_ASSIGN(PlannedArtifact artifact,
                  plan_artifact(cache_root, ArtifactKind::Runtime, runtime.runtime.id,
                                runtime.runtime.version, *runtime_url, runtime.asset.sha256));
    artifact.size_bytes = runtime.asset.size_bytes;
    plan.artifacts.push_back(std::move(artifact));
  }

  VQ_TRY_ASSIGN(PlannedArtifact framework_artifact,
                plan_artifact(cache_root, ArtifactKind::Framework,
                              framework.id ? std::string_view(*framework.id) : kDefaultFrameworkId,
                              framework.version, framework.package_url, framework.sha256));
  framework_artifact.size_bytes = framework.package_size_bytes;
  plan.artifacts.push_back(std::move(framework_artifact));

  const CatalogModIndex mods(catalog);
  for (const std::string& id : order) {
    VQ_TRY_ASSIGN(const CatalogMod* mod, mods.find(id));
    VQ_TRY_ASSIGN(const CatalogVersion* latest, require_latest_version(*mod));
    VQ_TRY_ASSIGN(VersionArtifact package, require_version_artifact(*mod, *latest));
    VQ_TRY_ASSIGN(PlannedArtifact artifact,
                  plan_artifact(cache_root, ArtifactKind::Mod, id, latest->version,
                                package.package_url, package.sha256));
    artifact.size_bytes = latest->package_size_bytes;
    plan.artifacts.push_back(std::move(artifact));
  }
  return plan;
}

Result<DownloadPlan> download_planned_artifacts(const Catalog& catalog,
                                                const std::filesystem::path& cache_root,
                                                std::span<const std::string> selected_ids) {
  VQ_TRY_ASSIGN(DownloadPlan plan, plan_catalog_downloads(catalog, cache_root, selected_ids));
  if (auto made = os::create_dir_all(cache_root); !made.ok()) {
    return io_error(cache_root, std::move(made).error());
  }
  for (const PlannedArtifact& artifact : plan.artifacts) {
    if (!artifact.cache_hit) VQ_TRY(download_artifact(artifact));
  }
  VQ_TRY(prune_artifact_cache(plan));
  return plan_catalog_downloads(catalog, cache_root, selected_ids);
}

}  // namespace vq
