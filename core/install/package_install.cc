#include "core/install/package_install.h"

#include <utility>

#include "core/install/game_layout.h"
#include "core/install/game_lock.h"
#include "core/install/mod_folder_name.h"
#include "core/install/mods_txt.h"
#include "core/install/staging.h"
#include "core/model/documents/mod_manifest.h"
#include "core/model/paths.h"
#include "core/model/rules.h"
#include "os/fs.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFrameworkUninstallRefusal =
    "VelquarraFramework is managed by repair/update and cannot be uninstalled as a regular mod.";

Status rename_or_io(const fs::path& from, const fs::path& to, const fs::path& reported) {
  auto renamed = os::rename(from, to);
  if (!renamed.ok()) return io_error(reported, std::move(renamed).error());
  return Ok{};
}

// A replaced mod folder takes the player's configuration values with it:
// when the new manifest declares a values file and the folder being
// replaced holds one at that path, it goes into the staged mod root (over
// any file of that name the package brings) before the commit. Only a
// regular file is carried; anything else at that path is left behind.
Status carry_config_values(const ModManifest& manifest, const fs::path& staged_mod_root,
                           const fs::path& destination, bool replace_existing) {
  if (!replace_existing || !manifest.mod_config.has_value()) return Ok{};
  if (!os::is_directory(destination)) return Ok{};
  VQ_TRY_ASSIGN(const fs::path old_values,
                join_safe_relative_path(destination, manifest.mod_config->file));
  auto old_info = os::lstat(old_values);
  if (!old_info.ok() || old_info->type != os::EntryType::File) return Ok{};
  VQ_TRY_ASSIGN(const fs::path new_values,
                join_safe_relative_path(staged_mod_root, manifest.mod_config->file));
  VQ_TRY(remove_path_if_exists(new_values));
  return copy_file_or_tree(old_values, new_values);
}

// What an install does inside its staging leaf: stage the package, find
// and check its manifest, carry the values file over, commit, enable.
Result<InstalledMod> install_into_leaf(const GameLayout& layout, const fs::path& game_root,
                                       const fs::path& package, std::string_view package_name,
                                       const fs::path& leaf, const PackageInstallOptions& options,
                                       std::optional<os::File> hashed) {
  const fs::path staged = leaf / fs::path(std::string(kStagedPackageName));
  VQ_TRY(stage_mod_package(package, staged, std::move(hashed)));
  VQ_TRY_ASSIGN(LocatedManifest located,
                locate_package_manifest(staged, package_name, options.expected_id,
                                        options.expected_version, options.expected_folder));
  VQ_TRY(check_entrypoints_exist(located.manifest, located.mod_root));
  VQ_TRY_ASSIGN(const fs::path destination, mod_folder_path(layout.mods_dir, located.folder));
  VQ_TRY(carry_config_values(located.manifest, located.mod_root, destination,
                             options.replace_existing));
  VQ_TRY(commit_staged_mod(located.mod_root, destination, leaf, options.replace_existing));
  if (options.enable_after_install) {
    VQ_TRY(set_mod_enabled(game_root, located.folder, true));
  }
  return InstalledMod{located.manifest.id, located.manifest.name, located.manifest.version,
                      located.folder, destination};
}

bool is_framework_folder(const GameLayout& layout, std::string_view folder) {
  if (ascii_iequals(folder, kFrameworkFolder)) return true;
  // Windows reaches one folder by several names (letter case, the 8.3 short
  // name): what counts is the folder the name resolves to.
  auto named = mod_folder_path(layout.mods_dir, folder);
  auto framework = mod_folder_path(layout.mods_dir, kFrameworkFolder);
  if (!named.ok() || !framework.ok()) return false;
  auto same = os::same_entity(*named, *framework);
  return same.ok() && *same;
}

}  // namespace

Result<InstalledMod> install_local_package(const fs::path& game_root, const fs::path& package,
                                           const PackageInstallOptions& options,
                                           std::optional<os::File> hashed) {
  VQ_TRY_ASSIGN(const GameLayout layout, resolve_default_game_layout(game_root));
  if (auto created = os::create_dir_all(layout.mods_dir); !created.ok()) {
    return io_error(layout.mods_dir, std::move(created).error());
  }
  VQ_TRY_ASSIGN(const GameChangeLock lock, lock_game_for_change(game_root));
  return install_local_package(lock, game_root, package, options, std::move(hashed));
}

Result<InstalledMod> install_local_package(const GameChangeLock& /*held*/,
                                           const fs::path& game_root, const fs::path& package,
                                           const PackageInstallOptions& options,
                                           std::optional<os::File> hashed) {
  VQ_TRY_ASSIGN(const GameLayout layout, resolve_default_game_layout(game_root));
  if (auto created = os::create_dir_all(layout.mods_dir); !created.ok()) {
    return io_error(layout.mods_dir, std::move(created).error());
  }
  VQ_TRY_ASSIGN(const std::string package_name, package_folder_name(package));
  VQ_TRY_ASSIGN(const ModStagingLeaf leaf, create_mod_staging_dir(layout.mods_dir));

  Result<InstalledMod> installed = install_into_leaf(layout, game_root, package, package_name,
                                                     leaf.path, options, std::move(hashed));
  // A failed restore leaves the player's previous folder only in the leaf's
  // backup: the leaf must survive this install (the next changing command
  // moves the folder back once this run is gone).
  if (!installed.ok() && installed.error().is<err::RollbackFailed>()) return installed;

  Status removed = remove_path_if_exists(leaf.path);
  if (!removed.ok()) {
    // Whoever removed the leaf first did this step's work.
    auto still_there = path_exists(leaf.path);
    if (still_there.ok() && !*still_there) removed = Ok{};
  }
  if (!installed.ok()) return installed;
  if (!removed.ok()) return std::move(removed).error();
  return installed;
}

Result<InstalledMod> install_framework_package(const fs::path& game_root, const fs::path& package,
                                               const std::optional<std::string>& expected_sha256) {
  VQ_TRY_ASSIGN(std::optional<os::File> hashed, check_sha256_option(package, expected_sha256));
  PackageInstallOptions options;
  options.expected_id = std::string(kFrameworkModId);
  options.expected_folder = std::string(kFrameworkFolder);
  options.replace_existing = true;
  options.enable_after_install = true;
  return install_local_package(game_root, package, options, std::move(hashed));
}

Result<std::optional<os::File>> check_sha256_option(
    const fs::path& package, const std::optional<std::string>& expected_sha256) {
  if (!expected_sha256.has_value()) return std::optional<os::File>();
  if (!os::is_file(package)) {
    return invalid_argument("sha256 verification requires a file package: " + path_text(package));
  }
  VQ_TRY(validate_sha256_hex(*expected_sha256));
  auto file = os::File::open(package, os::File::Mode::ReadDenyWrite);
  if (!file.ok()) return io_error(package, std::move(file).error());
  VQ_TRY(verify_open_file_sha256(*file, *expected_sha256));
  return std::optional<os::File>(std::move(file).value());
}

Status commit_staged_mod(const fs::path& staged_mod_root, const fs::path& destination,
                         const fs::path& staging_leaf, bool replace_existing) {
  auto existing = os::stat(destination);
  if (!existing.ok()) return rename_or_io(staged_mod_root, destination, staged_mod_root);
  if (!replace_existing) {
    return invalid_argument("mod folder already exists: " + path_text(destination));
  }
  if (existing->type != os::EntryType::Directory) {
    return invalid_argument("mod destination is not a directory: " + path_text(destination));
  }

  // The old folder goes aside under its own name, so that a run killed
  // before the new one is in leaves on record where it belongs.
  const fs::path backup_dir = staging_leaf / fs::path(std::string(kStagingBackupName));
  if (auto created = os::create_dir(backup_dir); !created.ok()) {
    return io_error(backup_dir, std::move(created).error());
  }
  const fs::path backup = backup_dir / destination.filename();
  VQ_TRY(rename_or_io(destination, backup, destination));
  auto moved_in = os::rename(staged_mod_root, destination);
  if (!moved_in.ok()) {
    ManagerError failure = io_error(staged_mod_root, std::move(moved_in).error());
    auto restored = os::rename(backup, destination);
    if (!restored.ok()) {
      // The previous folder is still whole in the backup; say where.
      return rollback_failed(std::string(kModInstallOperation), std::move(failure),
                             io_error(backup, std::move(restored).error()));
    }
    return failure;
  }
  VQ_TRY(remove_path_if_exists(backup_dir));
  return Ok{};
}

namespace {

// The staging root goes again when the uninstall made it and nothing else
// is in it; one that another run uses (or had made before) stays.
void drop_staging_root_if_made(const fs::path& staging_root, bool existed) {
  if (!existed) (void)os::remove_dir(staging_root);
}

}  // namespace

Status take_mod_folder_out(const GameLayout& layout, const fs::path& mod_dir,
                           std::string_view folder) {
  const fs::path staging_root = layout.mods_dir / fs::path(std::string(kModStagingRootName));
  VQ_TRY_ASSIGN(const bool root_existed, path_exists(staging_root));
  auto made = create_mod_staging_dir(layout.mods_dir);
  if (!made.ok()) {
    drop_staging_root_if_made(staging_root, root_existed);
    return std::move(made).error();
  }
  const ModStagingLeaf leaf = std::move(made).value();
  const auto discard_leaf = [&] {
    Status removed = remove_path_if_exists(leaf.path);
    drop_staging_root_if_made(staging_root, root_existed);
    return removed;
  };

  const fs::path removed_dir = leaf.path / fs::path(std::string(kStagingRemovedName));
  if (auto created = os::create_dir(removed_dir); !created.ok()) {
    (void)discard_leaf();
    return io_error(removed_dir, std::move(created).error());
  }
  const fs::path moved = removed_dir / mod_dir.filename();
  if (auto renamed = os::rename_no_replace(mod_dir, moved); !renamed.ok()) {
    (void)discard_leaf();
    return io_error(mod_dir, std::move(renamed).error());
  }
  Status unlisted = remove_mods_txt_entry(layout.mods_txt, folder);
  if (!unlisted.ok()) {
    // The list still names the mod: put the whole folder back. Should that
    // fail too, the folder stays whole in the leaf, which is kept.
    if (os::rename_no_replace(moved, mod_dir).ok()) (void)discard_leaf();
    return unlisted;
  }
  return discard_leaf();
}

Result<ModUninstallReport> uninstall_mod(const fs::path& game_root, std::string_view folder) {
  VQ_TRY(validate_mod_folder_name(folder));
  if (ascii_iequals(folder, kFrameworkFolder)) {
    return invalid_argument(std::string(kFrameworkUninstallRefusal));
  }
  VQ_TRY_ASSIGN(const GameLayout layout, resolve_default_game_layout(game_root));
  if (is_framework_folder(layout, folder)) {
    return invalid_argument(std::string(kFrameworkUninstallRefusal));
  }
  // A folder that a killed run left in staging is back before it is looked for.
  VQ_TRY_ASSIGN(const GameChangeLock lock, lock_game_for_change(game_root));
  VQ_TRY_ASSIGN(const fs::path mod_dir, mod_folder_path(layout.mods_dir, folder));
  if (!os::is_file(mod_dir / "manifest.json")) {
    return invalid_argument("mod is not installed: " + std::string(folder));
  }
  VQ_TRY_ASSIGN(ModManifest manifest, load_mod_manifest_from_dir(mod_dir));
  VQ_TRY(take_mod_folder_out(layout, mod_dir, folder));
  return ModUninstallReport{std::move(manifest.id),
                            std::move(manifest.name),
                            std::move(manifest.version),
                            std::string(folder),
                            mod_dir,
                            layout.mods_txt};
}

JsonValue write_installed_mod_json(const InstalledMod& mod) {
  return JsonValue::object()
      .set("id", mod.id)
      .set("name", mod.name)
      .set("version", mod.version)
      .set("folder", mod.folder)
      .set("installedTo", path_text(mod.installed_to));
}

JsonValue write_mod_uninstall_report_json(const ModUninstallReport& report) {
  return JsonValue::object()
      .set("id", report.id)
      .set("name", report.name)
      .set("version", report.version)
      .set("folder", report.folder)
      .set("removedFrom", path_text(report.removed_from))
      .set("modsTxt", path_text(report.mods_txt));
}

}  // namespace vq
