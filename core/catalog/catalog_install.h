// Installing what a catalog describes into one game install: the pinned
// runtime, the framework and the selected mods with every catalog mod they
// depend on, in install order, each enabled. Every package comes from the
// artifact cache (or a local "file://" URL) and is verified against its
// catalog SHA-256 before anything in the game folder changes. There is no
// rollback across packages: what was installed before a failing package
// stays installed.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/catalog/artifact_kind.h"
#include "core/install/game_lock.h"
#include "core/install/package_install.h"
#include "core/install/runtime_install.h"
#include "core/model/documents/catalog.h"
#include "core/model/errors.h"
#include "core/model/json_value.h"

namespace vq {

struct CatalogInstallReport {
  std::string catalog_schema;
  std::string catalog_generated_at;
  RuntimeInstallReport runtime;
  InstalledMod framework;
  std::vector<std::string> selected_mods;    // exactly as given
  std::vector<std::string> dependency_mods;  // install order ids not selected
  std::vector<InstalledMod> installed_mods;  // install order, without the framework
  std::vector<std::string> enabled_mods;     // the framework's folder, then the mods'
};

// Checks the catalog, the selection (when `require_selection`) and the cache
// root, resolves the install order, finds and verifies every artifact, and
// only then installs the runtime, the framework and each mod in order. A mod
// that is already installed (a folder of the Mods folder whose manifest has
// its id) is installed into that folder. Each package is hashed again after
// its mod has been installed. The whole install holds the game's change
// lock (game_lock.h), so that a second install on the game waits for it.
Result<CatalogInstallReport> install_catalog_mods(const std::filesystem::path& game_root,
                                                  const Catalog& catalog,
                                                  const std::filesystem::path& cache_root,
                                                  std::span<const std::string> selected_ids,
                                                  bool require_selection);
// The same for a caller that holds the game's change lock already.
Result<CatalogInstallReport> install_catalog_mods(const GameChangeLock& held,
                                                  const std::filesystem::path& game_root,
                                                  const Catalog& catalog,
                                                  const std::filesystem::path& cache_root,
                                                  std::span<const std::string> selected_ids,
                                                  bool require_selection);

// The runtime package of the catalog's runtime profile. Candidates under the
// cache root, in order: the structured path named by the asset's file name,
// the structured path named by the download URL's file name (when that name
// differs: downloads store the runtime under it), the asset's file name, the
// URL's file name, the asset's local source path. A "file://" download URL
// is taken in place of the cache when it names a local file.
Result<std::filesystem::path> resolve_runtime_artifact(const std::filesystem::path& cache_root,
                                                       const Catalog& catalog);

// A framework or mod package: the local file of a "file://" URL, else the
// structured cache path, then the bare file name in the cache root.
Result<std::filesystem::path> resolve_catalog_artifact(const std::filesystem::path& cache_root,
                                                       ArtifactKind kind, std::string_view id,
                                                       std::string_view version,
                                                       std::string_view package_url,
                                                       std::string_view sha256);

// "catalogSchema", "catalogGeneratedAt", "runtime", "framework",
// "selectedMods", "dependencyMods", "installedMods", "enabledMods".
JsonValue write_catalog_install_report_json(const CatalogInstallReport& report);

}  // namespace vq
