/*
 * Joins two checks, the manager release against the running version and the game install against
 * the catalog, into one report, and turns reports into JSON. The manager check runs first and the
 * catalog state second; each component flagged by them becomes an entry, in the order manager,
 * framework, mods. The entries and the state then feed the counters, and only after that are they
 * moved into the report. If a check or an entry lookup fails, the caller gets that error and no
 * partial report. The JSON writers work from a finished report, with the entry and summary writers
 * nested in the report's.
 */
#include "core/catalog/update_checks.h"

#include "core/catalog/report_clock.h"

namespace vq {
namespace {

// Leaves `enabled` unset. The link and hash are those of the platform the check picked, so they
// belong to the same download.
UpdateEntry manager_entry(const ManagerReleaseCheck& check) {
  UpdateEntry entry;
  entry.component = UpdateComponent::Manager;
  entry.id = check.name;
  entry.name = std::string(kManagerDisplayName);
  entry.current_version = check.current_version;
  entry.latest_version = check.latest_version;
  entry.download_url = check.platform.download_url;
  entry.sha256 = check.platform.sha256;
  return entry;
}

// Takes both versions from the computed state but the link and hash from the catalog block, so the
// two arguments must stem from the same catalog. A block without a name is listed under the
// default name.
UpdateEntry framework_entry(const FrameworkState& state, const CatalogFramework& framework) {
  UpdateEntry entry;
  entry.component = UpdateComponent::Framework;
  entry.id = state.id;
  entry.name = framework.name.value_or(std::string(kDefaultFrameworkName));
  entry.current_version = state.installed_version;
  entry.latest_version = state.catalog_version;
  entry.enabled = state.enabled;
  entry.download_url = framework.package_url;
  entry.sha256 = framework.sha256;
  return entry;
}

// Goes back to the catalog by id for the link and hash, so `catalog` must be the one `state` was
// computed from. If either lookup fails, its error is returned instead of an entry, and
// check_updates then fails as a whole.
Result<UpdateEntry> catalog_mod_entry(const CatalogModState& state, const Catalog& catalog) {
  VQ_TRY_ASSIGN(const CatalogMod* mod, find_catalog_mod(catalog.mods, state.id));
  VQ_TRY_ASSIGN(const CatalogVersion* latest, require_latest_version(*mod));
  UpdateEntry entry;
  entry.component = UpdateComponent::CatalogMod;
  entry.id = state.id;
  entry.name = state.name;
  entry.current_version = state.installed_version;
  entry.latest_version = latest->version;
  entry.enabled = state.enabled;
  entry.download_url = latest->package_url;
  entry.sha256 = latest->sha256;
  return entry;
}

// `updates` must be the complete list, since the total is its size: a manager, a framework and two
// mod updates give 4, of which mod_updates_available counts 2.
UpdateSummary summarize(const CatalogState& state, const std::vector<UpdateEntry>& updates,
                        bool manager_update, bool framework_update) {
  UpdateSummary summary;
  summary.total_updates_available = updates.size();
  summary.manager_update_available = manager_update;
  summary.framework_update_available = framework_update;
  for (const CatalogModState& mod : state.mods) {
    if (mod.update_available) ++summary.mod_updates_available;
    // This test and the next do not depend on the update flag, so one mod can raise several
    // counters. Both ask for `installed` because the state also holds catalog mods that are not in
    // the game.
    if (mod.installed && !mod.target_game_build_compatible) {
      ++summary.incompatible_installed_mods;
    }
    // Goes by the mod's single status, so a mod with an unmet dependency but another status is not
    // counted here.
    if (mod.installed && mod.status == ModStatus::MissingDependency) {
      ++summary.missing_dependency_installed_mods;
    }
  }
  summary.unknown_installed_mods = state.unknown_installed_mods.size();
  summary.invalid_installed_mods = state.invalid_installed_mods.size();
  return summary;
}

}  // namespace

std::string_view update_component_text(UpdateComponent component) {
  switch (component) {
    case UpdateComponent::Manager:
      return "manager";
    case UpdateComponent::Framework:
      return "framework";
    case UpdateComponent::CatalogMod:
      return "catalog-mod";
  }
  // Reached only by a value outside the enum, such as one made by a cast. Without a default label
  // in the switch, compilers that check enum switches can point out an enumerator that has no
  // text.
  return "manager";
}

Result<UpdateChecksReport> check_updates(const std::filesystem::path& game_root,
                                         std::string_view catalog_source,
                                         std::string_view manager_release_source,
                                         const Catalog& catalog,
                                         const ManagerReleaseDocument& release,
                                         std::string_view current_version,
                                         std::string_view platform_id) {
  // This order ranks the errors: when both the release and the catalog are bad, the caller gets
  // the release's error.
  VQ_TRY_ASSIGN(ManagerReleaseCheck manager,
                check_manager_release(current_version, platform_id, release));
  VQ_TRY_ASSIGN(CatalogState state, compute_catalog_state(game_root, catalog));

  std::vector<UpdateEntry> updates;
  if (manager.update_available) updates.push_back(manager_entry(manager));
  // compute_catalog_state refuses a catalog without a framework block.
  if (state.framework.update_available && catalog.framework) {
    updates.push_back(framework_entry(state.framework, *catalog.framework));
  }
  for (const CatalogModState& mod : state.mods) {
    if (!mod.update_available) continue;
    VQ_TRY_ASSIGN(UpdateEntry entry, catalog_mod_entry(mod, catalog));
    updates.push_back(std::move(entry));
  }

  UpdateChecksReport report;
  // Has to run before the moves below, as it reads the list, the state and the manager's flag that
  // they empty or hand over.
  report.summary =
      summarize(state, updates, manager.update_available, state.framework.update_available);
  report.collected_at_unix_seconds = report_collected_at();
  report.catalog_source = std::string(catalog_source);
  report.manager_release_source = std::string(manager_release_source);
  report.current_manager_version = std::string(current_version);
  report.platform_id = std::string(platform_id);
  report.update_available = !updates.empty();
  report.manager = std::move(manager);
  report.state = std::move(state);
  report.updates = std::move(updates);
  return report;
}

Result<UpdateChecksReport> check_updates_from_files(const std::filesystem::path& game_root,
                                                    const std::filesystem::path& catalog_path,
                                                    const std::filesystem::path& release_path,
                                                    std::string_view current_version,
                                                    std::string_view platform_id) {
  VQ_TRY_ASSIGN(Catalog catalog, load_catalog_from_file(catalog_path));
  VQ_TRY_ASSIGN(ManagerReleaseDocument release, load_manager_release_from_file(release_path));
  return check_updates(game_root, path_text(catalog_path), path_text(release_path), catalog,
                       release, current_version, platform_id);
}

JsonValue write_update_entry_json(const UpdateEntry& entry) {
  // An unset `enabled` is written as null, not left out. The order of these calls does not show in
  // the text, where the keys come out sorted.
  return JsonValue::object()
      .set("component", update_component_text(entry.component))
      .set("id", entry.id)
      .set("name", entry.name)
      .set("currentVersion", entry.current_version)
      .set("latestVersion", entry.latest_version)
      .set("enabled", entry.enabled)
      .set("downloadUrl", entry.download_url)
      .set("sha256", entry.sha256);
}

JsonValue write_update_summary_json(const UpdateSummary& summary) {
  return JsonValue::object()
      .set("totalUpdatesAvailable", summary.total_updates_available)
      .set("managerUpdateAvailable", summary.manager_update_available)
      .set("frameworkUpdateAvailable", summary.framework_update_available)
      .set("modUpdatesAvailable", summary.mod_updates_available)
      .set("unknownInstalledMods", summary.unknown_installed_mods)
      .set("invalidInstalledMods", summary.invalid_installed_mods)
      .set("incompatibleInstalledMods", summary.incompatible_installed_mods)
      .set("missingDependencyInstalledMods", summary.missing_dependency_installed_mods);
}

// With no updates the key still holds an empty array, and `manager` and `state` are written either
// way, so a reader finds the same keys in each report.
JsonValue write_update_checks_report_json(const UpdateChecksReport& report) {
  JsonValue updates = JsonValue::array();
  for (const UpdateEntry& entry : report.updates) updates.push_back(write_update_entry_json(entry));
  return JsonValue::object()
      .set("schema", report.schema)
      .set("collectedAtUnixSeconds", report.collected_at_unix_seconds)
      .set("catalogSource", report.catalog_source)
      .set("managerReleaseSource", report.manager_release_source)
      .set("currentManagerVersion", report.current_manager_version)
      .set("platformId", report.platform_id)
      .set("updateAvailable", report.update_available)
      .set("summary", write_update_summary_json(report.summary))
      .set("manager", write_manager_release_check_json(report.manager))
      .set("state", write_catalog_state_json(report.state))
      .set("updates", std::move(updates));
}

}  // namespace vq
