/*
 * Read-only gates over a catalog, each returning the first failure as a Status. Once they return
 * Ok, callers may dereference catalog.runtime and catalog.framework without testing them again.
 */
#include "core/catalog/catalog_checks.h"

#include <optional>

namespace vq {

Status require_runtime_and_framework(const Catalog& catalog) {
  if (!catalog.runtime.has_value()) {
    return invalid_catalog("catalog does not contain a pinned runtime profile");
  }
  if (!catalog.framework.has_value()) {
    return invalid_catalog("catalog does not contain framework metadata");
  }
  return Ok{};
}

Status check_catalog_for_install(const Catalog& catalog, std::span<const std::string> selected_ids,
                                 bool require_selection) {
  VQ_TRY(validate_catalog(catalog));
  if (require_selection && selected_ids.empty()) {
    return invalid_argument("at least one catalog mod id must be selected");
  }
  VQ_TRY(require_runtime_and_framework(catalog));
  const std::string& runtime_build = catalog.runtime->target_game.build;
  const std::optional<std::string>& framework_build = catalog.framework->target_game_build;
  // A framework that names no build passes with any runtime build. The compare is on exact text:
  // "999" against "18342117" fails.
  if (framework_build.has_value() && *framework_build != runtime_build) {
    return invalid_catalog("framework targetGameBuild " + *framework_build +
                           " is incompatible with runtime target game build " + runtime_build);
  }
  return Ok{};
}

}  // namespace vq
