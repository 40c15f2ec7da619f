// What can be updated: the manager-release check of this run joined with
// the installed-versus-catalog state of one game install, as one list of
// available updates (manager, then framework, then catalog mods in catalog
// order) with counters for the window's message. Nothing is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/catalog/catalog_state.h"
#include "core/catalog/manager_release_check.h"
#include "core/model/documents/catalog.h"
#include "core/model/documents/manager_release.h"
#include "core/model/json_value.h"

namespace vq {

inline constexpr std::string_view kUpdateChecksSchema = "vqmodmanager.update-checks.v1";
inline constexpr std::string_view kManagerDisplayName = "Velquarra Mod Manager";
inline constexpr std::string_view kDefaultFrameworkName = "VelquarraFramework";

enum class UpdateComponent { Manager, Framework, CatalogMod };

// "manager", "framework", "catalog-mod".
std::string_view update_component_text(UpdateComponent component);

struct UpdateEntry {
  UpdateComponent component = UpdateComponent::Manager;
  std::string id;
  std::string name;
  std::optional<std::string> current_version;
  std::string latest_version;
  std::optional<bool> enabled;  // none for the manager
  std::optional<std::string> download_url;
  std::optional<std::string> sha256;

  friend bool operator==(const UpdateEntry&, const UpdateEntry&) = default;
};

// None of the counters looks at whether a mod is enabled.
struct UpdateSummary {
  uint64_t total_updates_available = 0;
  bool manager_update_available = false;
  bool framework_update_available = false;
  uint64_t mod_updates_available = 0;
  uint64_t unknown_installed_mods = 0;
  uint64_t invalid_installed_mods = 0;
  uint64_t incompatible_installed_mods = 0;  // installed, other game build
  uint64_t missing_dependency_installed_mods = 0;

  friend bool operator==(const UpdateSummary&, const UpdateSummary&) = default;
};

struct UpdateChecksReport {
  std::string schema{kUpdateChecksSchema};
  uint64_t collected_at_unix_seconds = 0;
  std::string catalog_source;
  std::string manager_release_source;
  std::string current_manager_version;
  std::string platform_id;  // as requested, in the caller's case
  bool update_available = false;
  UpdateSummary summary;
  ManagerReleaseCheck manager;
  CatalogState state;
  std::vector<UpdateEntry> updates;
};

// The release is checked before the game install is looked at; the first
// failure ends the check.
Result<UpdateChecksReport> check_updates(const std::filesystem::path& game_root,
                                         std::string_view catalog_source,
                                         std::string_view manager_release_source,
                                         const Catalog& catalog,
                                         const ManagerReleaseDocument& release,
                                         std::string_view current_version,
                                         std::string_view platform_id);

// Loads the catalog, then the release (a failing load ends the check), and
// checks them; the paths as given are the source texts.
Result<UpdateChecksReport> check_updates_from_files(const std::filesystem::path& game_root,
                                                    const std::filesystem::path& catalog_path,
                                                    const std::filesystem::path& release_path,
                                                    std::string_view current_version,
                                                    std::string_view platform_id);

JsonValue write_update_entry_json(const UpdateEntry& entry);
JsonValue write_update_summary_json(const UpdateSummary& summary);
JsonValue write_update_checks_report_json(const UpdateChecksReport& report);

}  // namespace vq
