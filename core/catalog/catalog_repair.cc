#include "core/catalog/catalog_repair.h"

#include <utility>

#include "core/catalog/download_plan.h"
#include "core/catalog/planned_artifact.h"
#include "core/net/url_documents.h"

namespace vq {

namespace fs = std::filesystem;

Result<CatalogRepairReport> repair_catalog(const fs::path& game_root, const Catalog& catalog,
                                           const fs::path& cache_root,
                                           std::span<const std::string> selected_ids) {
  // Held across the state that follows: it reports this repair's result.
  VQ_TRY_ASSIGN(const GameChangeLock lock, lock_game_for_change(game_root));
  CatalogRepairReport report;
  VQ_TRY_ASSIGN(report.install,
                install_catalog_mods(lock, game_root, catalog, cache_root, selected_ids, false));
  VQ_TRY_ASSIGN(report.state, compute_catalog_state(game_root, catalog));
  VQ_TRY_ASSIGN(report.launch, plan_launch(report.state, catalog));
  report.catalog_schema = catalog.schema;
  report.catalog_generated_at = catalog.generated_at;
  return report;
}

Result<CatalogRepairReport> repair_catalog_from_url(const fs::path& game_root,
                                                    std::string_view catalog_url,
                                                    const fs::path& cache_root,
                                                    std::span<const std::string> selected_ids) {
  VQ_TRY_ASSIGN(const Catalog catalog, load_catalog_from_url(catalog_url));
  // A failure here returns before repair_catalog runs, so the install step never starts on a cache
  // that could not be filled.
  VQ_TRY(download_planned_artifacts(catalog, cache_root, selected_ids));
  return repair_catalog(game_root, catalog, cache_root, selected_ids);
}

JsonValue write_catalog_repair_report_json(const CatalogRepairReport& report) {
  JsonValue out = JsonValue::object();
  out.set("schema", report.schema);
  out.set("catalogSchema", report.catalog_schema);
  out.set("catalogGeneratedAt", report.catalog_generated_at);
  out.set("install", write_catalog_install_report_json(report.install));
  out.set("state", write_catalog_state_json(report.state));
  out.set("launch", write_launch_plan_json(report.launch));
  return out;
}

}  // namespace vq
