/*
 * Works out how an installed game compares with a catalog and writes the result as JSON.
 * compute_catalog_state drives it: after the catalog checks it reads the mods list into a map of
 * enabled flags, scans the mods folder into an index by lowercased manifest id, and hands both to
 * the framework and per-mod steps. A manifest that does not load becomes an entry in the result,
 * while an error returned by one of these steps ends the computation. Installed mods that the
 * catalog does not list are gathered last. The write functions only turn finished structs into
 * JSON.
 */
#include "core/catalog/catalog_state.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/catalog/artifact_cache.h"
#include "core/catalog/catalog_checks.h"
#include "core/catalog/mod_config_values.h"
#include "core/model/documents/mod_manifest.h"
#include "core/model/paths.h"
#include "core/model/record_reader.h"
#include "core/model/rules.h"
#include "os/fs.h"
#include "os/utf.h"

namespace vq {
namespace {

// Lowercases the id because scan_mods_folder stores its keys that way, so "Alpha" finds a mod
// installed as "alpha". The pointer leads into the index and is good only while that entry stays
// in it.
const InstalledModEntry* find_installed(const InstalledModIndex& installed, std::string_view id) {
  auto it = installed.find(ascii_lowercase(id));
  return it == installed.end() ? nullptr : &it->second;
}

// True when `installed` orders before `offered`; a version that does not
// parse is never an update.
bool is_older(std::string_view installed, std::string_view offered) {
  auto order = compare_versions(installed, offered);
  return order.ok() && *order == std::strong_ordering::less;
}

// A requirement check whose failure counts as not satisfied.
bool satisfies_or_false(const std::optional<std::string>& version, std::string_view requirement) {
  if (!version) return false;
  auto satisfied = version_satisfies_requirement(*version, requirement);
  return satisfied.ok() && *satisfied;
}

// The first catalog mod of each id (byte for byte), for the dependency
// lookups of every mod.
using CatalogModLookup = std::unordered_map<std::string_view, const CatalogMod*>;

// emplace leaves an existing key alone, which is what keeps the first of equal ids. Keys and
// values both refer into `mods`, so the vector must outlive the lookup and not be changed
// meanwhile.
CatalogModLookup index_catalog_mods(const std::vector<CatalogMod>& mods) {
  CatalogModLookup lookup;
  lookup.reserve(mods.size());
  for (const CatalogMod& mod : mods) lookup.emplace(mod.id, &mod);
  return lookup;
}

// Judges one requirement twice, against the installed version and against the version the catalog
// offers. The installed side ignores case and the catalog side does not: a dependency on "Beta" is
// met by an installed "beta" but does not find a catalog mod "beta".
Result<DependencyState> compute_dependency_state(std::string_view id, std::string_view requirement,
                                                 const InstalledModIndex& installed,
                                                 const CatalogFramework& framework,
                                                 const CatalogModLookup& catalog_mods) {
  DependencyState dependency;
  dependency.id = std::string(id);
  dependency.requirement = std::string(requirement);
  if (const InstalledModEntry* entry = find_installed(installed, id)) {
    dependency.installed = true;
    dependency.installed_version = entry->version;
  }
  // With nothing installed the version is empty and this gives false; a requirement that cannot be
  // judged also gives false here instead of an error.
  dependency.satisfied_by_installed = satisfies_or_false(dependency.installed_version, requirement);
  if (id == kFrameworkModId) {
    dependency.catalog_version = framework.version;
    // Every mod depends on the framework, so a requirement that cannot be
    // judged against the catalog's own framework is a broken catalog.
    VQ_TRY_ASSIGN(dependency.satisfied_by_catalog,
                  version_satisfies_requirement(framework.version, requirement));
  } else {
    // A dependency that the catalog does not list, or lists without a latest version, keeps an
    // empty catalog version and so counts as unsatisfied. Unlike the framework case above, this
    // does not fail the state.
    auto it = catalog_mods.find(id);
    if (it != catalog_mods.end() && it->second->latest) {
      dependency.catalog_version = it->second->latest->version;
    }
    dependency.satisfied_by_catalog = satisfies_or_false(dependency.catalog_version, requirement);
  }
  return dependency;
}

// Picks one status where several could apply, so the order of the tests is the rule: a wrong game
// build hides everything else, and a missing dependency hides an update. An installed mod with an
// update and an unmet dependency therefore reports MissingDependency. The enabled flag plays no
// part.
ModStatus catalog_mod_status(const CatalogModState& mod) {
  if (!mod.installed) {
    return mod.target_game_build_compatible ? ModStatus::NotInstalled
                                            : ModStatus::IncompatibleGameBuild;
  }
  if (!mod.target_game_build_compatible) return ModStatus::IncompatibleGameBuild;
  for (const DependencyState& dependency : mod.dependencies) {
    // Only what is installed counts; a dependency the catalog could supply is still missing until
    // it is installed.
    if (!dependency.installed || !dependency.satisfied_by_installed) {
      return ModStatus::MissingDependency;
    }
  }
  return mod.update_available ? ModStatus::UpdateAvailable : ModStatus::Installed;
}

// Fills the state from two independent sources, the installed entry and the catalog's latest
// version, either of which may be absent. The fields of an absent source keep their defaults.
Result<CatalogModState> compute_catalog_mod_state(const CatalogMod& mod,
                                                  const InstalledModIndex& installed,
                                                  const EnabledMap& enabled,
                                                  const CatalogFramework& framework,
                                                  const CatalogModLookup& catalog_mods,
                                                  std::string_view target_game_build) {
  CatalogModState state;
  state.id = mod.id;
  state.name = mod.name;
  const CatalogVersion* latest = mod.latest ? &*mod.latest : nullptr;
  const InstalledModEntry* entry = find_installed(installed, mod.id);
  if (entry) {
    state.installed = true;
    state.folder = entry->folder;
    state.installed_version = entry->version;
    // The flag is looked up by folder name, not by mod id, since the mods list names folders.
    state.enabled = folder_enabled(enabled, entry->folder);
  }
  if (latest) {
    state.catalog_version = latest->version;
    state.package_size_bytes = latest->package_size_bytes;
    state.mod_config = latest->mod_config;
    // Builds must be equal; a newer or older game build is not taken as compatible.
    state.target_game_build_compatible = latest->target_game_build == target_game_build;
  }
  // Needs both versions. Installed 1.1.0 against 1.2.0 in the catalog is an update; 1.3.0 against
  // 1.2.0 is not, so a newer local copy is never offered a downgrade.
  state.update_available = state.installed_version && state.catalog_version &&
                           is_older(*state.installed_version, *state.catalog_version);
  if (latest) {
    state.dependencies.reserve(latest->dependencies.size());
    for (const auto& [id, requirement] : latest->dependencies) {
      // The error that can come back here is a framework requirement that cannot be judged; it
      // passes up through the caller and fails the whole catalog state, not just this mod.
      VQ_TRY_ASSIGN(DependencyState dependency,
                    compute_dependency_state(id, requirement, installed, framework, catalog_mods));
      state.dependencies.push_back(std::move(dependency));
    }
  }
  // The values come from the installed folder, but the file name and the settings to look for come
  // from the catalog's latest version, even when an older one is installed. An error in either
  // step fails the whole state.
  if (entry && latest && latest->mod_config) {
    VQ_TRY_ASSIGN(std::filesystem::path values_path,
                  join_safe_relative_path(entry->path, latest->mod_config->file));
    VQ_TRY_ASSIGN(state.config_values, read_mod_config_values(values_path, *latest->mod_config));
  }
  // Comes last because it reads the installed, compatibility, update and dependency fields set
  // above.
  state.status = catalog_mod_status(state);
  return state;
}

// Leaves the key out altogether when there is no value.
void set_if_present(JsonValue& json, std::string key, const std::optional<uint64_t>& value) {
  if (value) json.set(std::move(key), *value);
}

}  // namespace

// These strings are what the JSON carries under "status", so changing one changes the output
// format. The switch has no default, which lets a compiler warn about an enumerator without a
// case; the return after it covers a value outside the enumeration.
std::string_view mod_status_text(ModStatus status) {
  switch (status) {
    case ModStatus::Installed:
      return "installed";
    case ModStatus::NotInstalled:
      return "not-installed";
    case ModStatus::UpdateAvailable:
      return "update-available";
    case ModStatus::IncompatibleGameBuild:
      return "incompatible-game-build";
    case ModStatus::MissingDependency:
      return "missing-dependency";
    case ModStatus::InvalidInstalledManifest:
      return "invalid-installed-manifest";
    case ModStatus::UnknownInstalled:
      return "unknown-installed";
  }
  return "not-installed";
}

JsonValue write_mod_status_json(ModStatus status) { return JsonValue(mod_status_text(status)); }

// Folder names are lowercased and a later line overwrites an earlier one: "Alpha" on followed by
// "alpha" off leaves a single entry that is off.
EnabledMap build_enabled_map(const std::vector<ModsTxtEntry>& entries) {
  EnabledMap enabled;
  for (const ModsTxtEntry& entry : entries) enabled[ascii_lowercase(entry.folder)] = entry.enabled;
  return enabled;
}

// A folder without a line in the list counts as disabled.
bool folder_enabled(const EnabledMap& enabled, std::string_view folder) {
  auto it = enabled.find(ascii_lowercase(folder));
  return it != enabled.end() && it->second;
}

// Sorts the mod folders into installed ones, keyed by lowercased id, and ones whose manifest does
// not load. A missing mods folder gives an empty scan and no error, so a game without mods still
// has a state.
Result<ModsFolderScan> scan_mods_folder(const std::filesystem::path& mods_dir,
                                        const EnabledMap& enabled) {
  ModsFolderScan scan;
  if (!os::is_directory(mods_dir)) return scan;
  // A folder whose name is not Unicode text cannot be a mod: it is left out
  // rather than failing the whole state.
  auto entries = os::list_dir(mods_dir, os::InvalidNames::Skip);
  // The folder exists at this point, so a listing that fails is a real error and is not reported
  // as "no mods".
  if (!entries.ok()) return io_error(mods_dir, std::move(entries).error());
  for (const os::DirEntry& entry : *entries) {
    // Links are never followed into, and dot folders (the staging root
    // among them) are never mods.
    if (entry.type != os::EntryType::Directory) continue;
    if (entry.name.empty() || entry.name.front() == '.') continue;
    const std::filesystem::path folder_path = mods_dir / os::path_from_utf8(entry.name);
    const std::filesystem::path manifest_path = folder_path / "manifest.json";
    // A folder without a manifest.json is passed over silently: it appears neither as installed
    // nor as invalid.
    if (!os::is_file(manifest_path)) continue;
    auto manifest = load_mod_manifest_from_file(manifest_path);
    if (!manifest.ok()) {
      // There is no manifest to take an id from, so the folder name identifies the entry and also
      // finds its enabled flag. One bad manifest does not stop the scan of the other folders.
      scan.invalid.push_back(InvalidInstalledMod{
          .folder = entry.name,
          .manifest_path = manifest_path,
          .error = format_manager_error(manifest.error()),
          .enabled = folder_enabled(enabled, entry.name),
          .status = ModStatus::InvalidInstalledManifest,
      });
      continue;
    }
    // Of two folders with one id the later-listed one counts.
    std::string key = ascii_lowercase(manifest->id);
    // The key is made in a statement of its own because the id is moved from here; within one call
    // the order of the two arguments would not be fixed. Folders with ids "Alpha" and "alpha"
    // share one key and end up as one entry.
    scan.installed.insert_or_assign(std::move(key), InstalledModEntry{
                                                        .id = std::move(manifest->id),
                                                        .name = std::move(manifest->name),
                                                        .version = std::move(manifest->version),
                                                        .folder = entry.name,
                                                        .path = folder_path,
                                                    });
  }
  return scan;
}

// Judges the runtime by the presence of its required files alone. The status is therefore just
// installed or not installed, with no update case.
Result<RuntimeState> compute_runtime_state(const std::filesystem::path& win64_dir,
                                           const RuntimeProfile& profile) {
  RuntimeState state;
  for (const std::string& required : profile.install_layout.required_files) {
    // Does not stop at the first gap, so the report names each missing file: with two files
    // required and one present, the list holds the other.
    VQ_TRY_ASSIGN(std::filesystem::path path, join_safe_relative_path(win64_dir, required));
    if (!os::is_file(path)) state.missing_required_files.push_back(required);
  }
  state.installed = state.missing_required_files.empty();
  state.status = state.installed ? ModStatus::Installed : ModStatus::NotInstalled;
  // No version is read from disk; when the files are all there, the profile's own version is
  // reported.
  if (state.installed) state.installed_version = profile.runtime.version;
  state.profile_id = profile.id;
  state.runtime_id = profile.runtime.id;
  state.package_name = profile.asset.file_name;
  state.package_size_bytes = profile.asset.size_bytes;
  state.catalog_version = profile.runtime.version;
  return state;
}

// The framework counterpart of compute_catalog_mod_state, with its own rules for the enabled flag,
// the build check and the package name.
Result<FrameworkState> compute_framework_state(const InstalledModIndex& installed,
                                               const EnabledMap& enabled,
                                               const CatalogFramework& framework,
                                               std::string_view target_game_build) {
  FrameworkState state;
  // The index has lowercased keys and this lookup does not lowercase, so it relies on
  // kFrameworkModId being lower case.
  auto it = installed.find(std::string(kFrameworkModId));
  const InstalledModEntry* entry = it == installed.end() ? nullptr : &it->second;
  state.installed = entry != nullptr;
  state.id = framework.id.value_or(std::string(kFrameworkModId));
  // Shows the folder the framework was found in, which may differ from the canonical one used for
  // the flag below.
  state.folder = entry ? entry->folder : std::string(kFrameworkFolder);
  // The framework's flag is always the line of its canonical folder.
  state.enabled = folder_enabled(enabled, kFrameworkFolder);
  if (entry) state.installed_version = entry->version;
  state.catalog_version = framework.version;
  state.update_available = entry && is_older(entry->version, framework.version);
  // A framework that names no target build fits any game build; one that names a build must match
  // it exactly.
  state.target_game_build_compatible =
      !framework.target_game_build || *framework.target_game_build == target_game_build;
  VQ_TRY_ASSIGN(state.package_name, artifact_file_name_from_url(framework.package_url));
  state.package_size_bytes = framework.package_size_bytes;
  // Same precedence as for mods: the build check comes before presence, and an update is only
  // reported for a framework that is installed and compatible.
  if (!state.target_game_build_compatible) {
    state.status = ModStatus::IncompatibleGameBuild;
  } else if (!state.installed) {
    state.status = ModStatus::NotInstalled;
  } else {
    state.status = state.update_available ? ModStatus::UpdateAvailable : ModStatus::Installed;
  }
  return state;
}

// The checks come first because the steps below build on them. After that the order follows the
// data: the layout gives the folders, the mods list gives the flags, and the scan needs both.
Result<CatalogState> compute_catalog_state(const std::filesystem::path& game_root,
                                           const Catalog& catalog) {
  VQ_TRY(validate_catalog(catalog));
  VQ_TRY(require_runtime_and_framework(catalog));
  // Dereferencing these two optionals relies on require_runtime_and_framework having returned
  // without error; keep it above.
  const RuntimeProfile& profile = *catalog.runtime;
  const CatalogFramework& framework = *catalog.framework;
  const std::string& target_game_build = profile.target_game.build;

  CatalogState state;
  state.catalog_schema = catalog.schema;
  state.catalog_generated_at = catalog.generated_at;
  VQ_TRY_ASSIGN(state.game, resolve_runtime_game_layout(game_root, profile));
  // The list is always the default one under the root, whatever the
  // profile's mods file says: that is the file enable and disable keep.
  VQ_TRY_ASSIGN(state.mods_txt, read_mods_txt(game_root));
  // Built before the scan, which already records the flag of folders with a broken manifest.
  const EnabledMap enabled = build_enabled_map(state.mods_txt);
  VQ_TRY_ASSIGN(ModsFolderScan scan, scan_mods_folder(state.game.mods_dir, enabled));
  state.invalid_installed_mods = std::move(scan.invalid);

  VQ_TRY_ASSIGN(state.runtime, compute_runtime_state(state.game.win64_dir, profile));
  VQ_TRY_ASSIGN(state.framework,
                compute_framework_state(scan.installed, enabled, framework, target_game_build));

  // Built once for all mods, so that each dependency lookup does not search the catalog again. It
  // points into `catalog`, which stays unchanged during the call.
  const CatalogModLookup catalog_mods = index_catalog_mods(catalog.mods);
  state.mods.reserve(catalog.mods.size());
  for (const CatalogMod& mod : catalog.mods) {
    VQ_TRY_ASSIGN(CatalogModState mod_state,
                  compute_catalog_mod_state(mod, scan.installed, enabled, framework, catalog_mods,
                                            target_game_build));
    state.mods.push_back(std::move(mod_state));
  }

  // A separate set from the lookup above, which compares ids byte for byte. The scan's keys are
  // lowercased, so these must be too: an installed "Alpha" is not unknown when the catalog lists
  // "alpha".
  std::unordered_set<std::string> catalog_keys;
  catalog_keys.reserve(catalog.mods.size());
  for (const CatalogMod& mod : catalog.mods) catalog_keys.insert(ascii_lowercase(mod.id));
  for (const auto& [key, entry] : scan.installed) {
    // The framework is reported in its own part of the state, so it is not listed as unknown
    // although it need not be among the catalog's mods.
    if (entry.id == kFrameworkModId || catalog_keys.contains(key)) continue;
    state.unknown_installed_mods.push_back(UnknownInstalledMod{
        .id = entry.id,
        .name = entry.name,
        .version = entry.version,
        .folder = entry.folder,
        .enabled = folder_enabled(enabled, entry.folder),
    });
  }
  return state;
}

JsonValue write_dependency_state_json(const DependencyState& dependency) {
  JsonValue json = JsonValue::object();
  json.set("id", dependency.id);
  json.set("requirement", dependency.requirement);
  json.set("installed", dependency.installed);
  json.set("installedVersion", dependency.installed_version);
  json.set("catalogVersion", dependency.catalog_version);
  json.set("satisfiedByInstalled", dependency.satisfied_by_installed);
  json.set("satisfiedByCatalog", dependency.satisfied_by_catalog);
  return json;
}

JsonValue write_catalog_mod_state_json(const CatalogModState& mod) {
  JsonValue json = JsonValue::object();
  json.set("id", mod.id);
  json.set("name", mod.name);
  json.set("folder", mod.folder);
  set_if_present(json, "packageSizeBytes", mod.package_size_bytes);
  json.set("installed", mod.installed);
  json.set("enabled", mod.enabled);
  json.set("installedVersion", mod.installed_version);
  json.set("catalogVersion", mod.catalog_version);
  json.set("updateAvailable", mod.update_available);
  json.set("targetGameBuildCompatible", mod.target_game_build_compatible);
  json.set(
      "dependencies",
      list(custom<DependencyState>(nullptr, write_dependency_state_json)).write(mod.dependencies));
  // "modConfig" is left out for a mod without settings, while "configValues" is set even when
  // there are none.
  if (mod.mod_config) json.set("modConfig", write_mod_config_json(*mod.mod_config));
  json.set("configValues", text_map(text()).write(mod.config_values));
  json.set("status", write_mod_status_json(mod.status));
  return json;
}

JsonValue write_runtime_state_json(const RuntimeState& runtime) {
  JsonValue json = JsonValue::object();
  json.set("profileId", runtime.profile_id);
  json.set("runtimeId", runtime.runtime_id);
  json.set("packageName", runtime.package_name);
  set_if_present(json, "packageSizeBytes", runtime.package_size_bytes);
  json.set("installedVersion", runtime.installed_version);
  json.set("catalogVersion", runtime.catalog_version);
  json.set("installed", runtime.installed);
  json.set("status", write_mod_status_json(runtime.status));
  json.set("missingRequiredFiles", list(text()).write(runtime.missing_required_files));
  return json;
}

JsonValue write_framework_state_json(const FrameworkState& framework) {
  JsonValue json = JsonValue::object();
  json.set("id", framework.id);
  json.set("folder", framework.folder);
  json.set("packageName", framework.package_name);
  set_if_present(json, "packageSizeBytes", framework.package_size_bytes);
  json.set("installed", framework.installed);
  json.set("enabled", framework.enabled);
  json.set("installedVersion", framework.installed_version);
  json.set("catalogVersion", framework.catalog_version);
  json.set("updateAvailable", framework.update_available);
  json.set("targetGameBuildCompatible", framework.target_game_build_compatible);
  json.set("status", write_mod_status_json(framework.status));
  return json;
}

// Carries no id or version, since those would come from the manifest that did not load; "error"
// holds the text already formatted during the scan.
JsonValue write_invalid_installed_mod_json(const InvalidInstalledMod& mod) {
  JsonValue json = JsonValue::object();
  json.set("folder", mod.folder);
  json.set("manifestPath", os::path_to_utf8(mod.manifest_path));
  json.set("error", mod.error);
  json.set("enabled", mod.enabled);
  json.set("status", write_mod_status_json(mod.status));
  return json;
}

JsonValue write_unknown_installed_mod_json(const UnknownInstalledMod& mod) {
  JsonValue json = JsonValue::object();
  json.set("id", mod.id);
  json.set("name", mod.name);
  json.set("version", mod.version);
  json.set("folder", mod.folder);
  json.set("enabled", mod.enabled);
  return json;
}

JsonValue write_catalog_mod_states_json(const std::vector<CatalogModState>& mods) {
  return list(custom<CatalogModState>(nullptr, write_catalog_mod_state_json)).write(mods);
}

JsonValue write_unknown_installed_mods_json(const std::vector<UnknownInstalledMod>& mods) {
  return list(custom<UnknownInstalledMod>(nullptr, write_unknown_installed_mod_json)).write(mods);
}

JsonValue write_invalid_installed_mods_json(const std::vector<InvalidInstalledMod>& mods) {
  return list(custom<InvalidInstalledMod>(nullptr, write_invalid_installed_mod_json)).write(mods);
}

// "mods" keeps the catalog's order. "modsTxt" is written from the entries as read, so repeated
// folders that the enabled map folds into one are still listed separately.
JsonValue write_catalog_state_json(const CatalogState& state) {
  JsonValue json = JsonValue::object();
  json.set("catalogSchema", state.catalog_schema);
  json.set("catalogGeneratedAt", state.catalog_generated_at);
  json.set("game", write_game_layout_json(state.game));
  json.set("runtime", write_runtime_state_json(state.runtime));
  json.set("framework", write_framework_state_json(state.framework));
  json.set("mods", write_catalog_mod_states_json(state.mods));
  json.set("unknownInstalledMods", write_unknown_installed_mods_json(state.unknown_installed_mods));
  json.set("invalidInstalledMods", write_invalid_installed_mods_json(state.invalid_installed_mods));
  json.set("modsTxt", write_mods_txt_entries_json(state.mods_txt));
  return json;
}

}  // namespace vq
