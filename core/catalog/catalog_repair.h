// Repairing a game install from a catalog: the catalog install with an
// optional selection (without one, only the runtime and the framework), then
// the installed-versus-catalog state and the launch readiness of the result.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/catalog/catalog_install.h"
#include "core/catalog/catalog_state.h"
#include "core/catalog/launch_plan.h"
#include "core/model/documents/catalog.h"
#include "core/model/errors.h"
#include "core/model/json_value.h"

namespace vq {

inline constexpr std::string_view kCatalogRepairSchema = "vqmodmanager.catalog-repair.v1";

struct CatalogRepairReport {
  std::string schema{kCatalogRepairSchema};
  std::string catalog_schema;
  std::string catalog_generated_at;
  CatalogInstallReport install;
  CatalogState state;
  LaunchPlan launch;
};

// A launch plan that is not ready is part of a successful repair.
Result<CatalogRepairReport> repair_catalog(const std::filesystem::path& game_root,
                                           const Catalog& catalog,
                                           const std::filesystem::path& cache_root,
                                           std::span<const std::string> selected_ids);

// Loads the catalog from the URL, fills the cache with every planned
// artifact it lacks (pruning it to the plan), then repairs.
Result<CatalogRepairReport> repair_catalog_from_url(const std::filesystem::path& game_root,
                                                    std::string_view catalog_url,
                                                    const std::filesystem::path& cache_root,
                                                    std::span<const std::string> selected_ids);

// "schema", "catalogSchema", "catalogGeneratedAt", "install", "state",
// "launch".
JsonValue write_catalog_repair_report_json(const CatalogRepairReport& report);

}  // namespace vq
