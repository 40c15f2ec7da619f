// The installed-versus-catalog state of one game install: for the runtime,
// the framework and every catalog mod, what is installed and enabled, which
// version is installed and which the catalog offers, whether it fits the
// runtime's game build and whether its dependencies are met; plus the mods
// in `Mods` the catalog does not know and the folders whose manifest does
// not load. Computing it only reads the install.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/install/game_layout.h"
#include "core/install/mods_txt.h"
#include "core/model/documents/catalog.h"
#include "core/model/documents/mod_config.h"
#include "core/model/documents/mod_manifest.h"
#include "core/model/documents/runtime_profile.h"
#include "core/model/errors.h"
#include "core/model/json_value.h"

namespace vq {

enum class ModStatus {
  Installed,
  NotInstalled,
  UpdateAvailable,
  IncompatibleGameBuild,
  MissingDependency,
  InvalidInstalledManifest,
  UnknownInstalled,
};

// "installed", "not-installed", "update-available", "incompatible-game-build",
// "missing-dependency", "invalid-installed-manifest", "unknown-installed".
std::string_view mod_status_text(ModStatus status);
JsonValue write_mod_status_json(ModStatus status);

struct DependencyState {
  std::string id;
  std::string requirement;  // exactly as the catalog gives it
  bool installed = false;
  std::optional<std::string> installed_version;
  std::optional<std::string> catalog_version;
  bool satisfied_by_installed = false;
  bool satisfied_by_catalog = false;

  friend bool operator==(const DependencyState&, const DependencyState&) = default;
};

struct CatalogModState {
  std::string id;
  std::string name;
  std::optional<std::string> folder;  // none when not installed
  std::optional<uint64_t> package_size_bytes;
  bool installed = false;
  bool enabled = false;
  std::optional<std::string> installed_version;
  std::optional<std::string> catalog_version;
  bool update_available = false;
  bool target_game_build_compatible = true;
  std::vector<DependencyState> dependencies;  // ascending byte order of id
  std::optional<ModConfig> mod_config;
  // Setting id -> current value; only for an installed mod with settings.
  std::map<std::string, std::string> config_values;
  ModStatus status = ModStatus::NotInstalled;

  friend bool operator==(const CatalogModState&, const CatalogModState&) = default;
};

struct RuntimeState {
  std::string profile_id;
  std::string runtime_id;
  std::string package_name;
  std::optional<uint64_t> package_size_bytes;
  std::optional<std::string> installed_version;
  std::string catalog_version;
  bool installed = false;
  ModStatus status = ModStatus::NotInstalled;
  std::vector<std::string> missing_required_files;  // as the profile writes them

  friend bool operator==(const RuntimeState&, const RuntimeState&) = default;
};

struct FrameworkState {
  std::string id;
  std::string folder;
  std::string package_name;
  std::optional<uint64_t> package_size_bytes;
  bool installed = false;
  bool enabled = false;
  std::optional<std::string> installed_version;
  std::string catalog_version;
  bool update_available = false;
  bool target_game_build_compatible = true;
  ModStatus status = ModStatus::NotInstalled;

  friend bool operator==(const FrameworkState&, const FrameworkState&) = default;
};

// A `Mods` folder holding a manifest.json that does not load.
struct InvalidInstalledMod {
  std::string folder;
  std::filesystem::path manifest_path;
  std::string error;  // the load failure's display text
  bool enabled = false;
  ModStatus status = ModStatus::InvalidInstalledManifest;

  friend bool operator==(const InvalidInstalledMod&, const InvalidInstalledMod&) = default;
};

// An installed mod with a valid manifest whose id the catalog does not list.
struct UnknownInstalledMod {
  std::string id;
  std::string name;
  std::string version;
  std::string folder;
  bool enabled = false;

  friend bool operator==(const UnknownInstalledMod&, const UnknownInstalledMod&) = default;
};

struct CatalogState {
  std::string catalog_schema;
  std::string catalog_generated_at;
  GameLayout game;
  RuntimeState runtime;
  FrameworkState framework;
  std::vector<CatalogModState> mods;                        // catalog order
  std::vector<UnknownInstalledMod> unknown_installed_mods;  // by lower-cased id
  std::vector<InvalidInstalledMod> invalid_installed_mods;  // listing order
  std::vector<ModsTxtEntry> mods_txt;                       // file order
};

// One installed mod found in `Mods`: its manifest's id, name and version as
// written, and where it lives.
struct InstalledModEntry {
  std::string id;
  std::string name;
  std::string version;
  std::string folder;
  std::filesystem::path path;  // the Mods folder joined with `folder`
};

// Lower-cased manifest id -> the folder that holds it (the later-listed of
// two folders with one id).
using InstalledModIndex = std::map<std::string, InstalledModEntry>;
// Lower-cased mods.txt folder -> its flag (the last line naming it decides).
using EnabledMap = std::map<std::string, bool>;

EnabledMap build_enabled_map(const std::vector<ModsTxtEntry>& entries);
// The flag of `folder` (ASCII case ignored); false when no line names it.
bool folder_enabled(const EnabledMap& enabled, std::string_view folder);

// What the scan of a `Mods` folder finds: the valid manifests by id and the
// folders whose manifest does not load. Links, names that are not Unicode or
// begin with "." and folders without a manifest file are skipped; a folder that is not there
// gives nothing. A listing that cannot be read is Io on `mods_dir`.
struct ModsFolderScan {
  InstalledModIndex installed;
  std::vector<InvalidInstalledMod> invalid;
};
Result<ModsFolderScan> scan_mods_folder(const std::filesystem::path& mods_dir,
                                        const EnabledMap& enabled);

// The state of `game_root` against `catalog` (validated first). The first
// failure ends the computation; nothing is written.
Result<CatalogState> compute_catalog_state(const std::filesystem::path& game_root,
                                           const Catalog& catalog);

// Which of the profile's required files are missing under `win64_dir`.
Result<RuntimeState> compute_runtime_state(const std::filesystem::path& win64_dir,
                                           const RuntimeProfile& profile);

// The framework as installed (under the id "velquarra.framework") against
// the catalog's framework block; `target_game_build` is the profile's.
Result<FrameworkState> compute_framework_state(const InstalledModIndex& installed,
                                               const EnabledMap& enabled,
                                               const CatalogFramework& framework,
                                               std::string_view target_game_build);

// Writers. "packageSizeBytes" and "modConfig" are left out when absent;
// every other absent value prints as null.
JsonValue write_dependency_state_json(const DependencyState& dependency);
JsonValue write_catalog_mod_state_json(const CatalogModState& mod);
JsonValue write_runtime_state_json(const RuntimeState& runtime);
JsonValue write_framework_state_json(const FrameworkState& framework);
JsonValue write_invalid_installed_mod_json(const InvalidInstalledMod& mod);
JsonValue write_unknown_installed_mod_json(const UnknownInstalledMod& mod);
// Lists as arrays in list order.
JsonValue write_catalog_mod_states_json(const std::vector<CatalogModState>& mods);
JsonValue write_unknown_installed_mods_json(const std::vector<UnknownInstalledMod>& mods);
JsonValue write_invalid_installed_mods_json(const std::vector<InvalidInstalledMod>& mods);
JsonValue write_catalog_state_json(const CatalogState& state);

}  // namespace vq
