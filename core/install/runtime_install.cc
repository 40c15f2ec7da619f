/*
 * Installs a UE4SS runtime package into a game's executable folder and takes it out again, with
 * the profile deciding which paths are touched. An install stages the package in a folder of its
 * own, swaps the profile's files in one at a time while recording what stood there, then makes
 * sure the mods list exists. That record is what a failed install is undone from, so the staging
 * folder has to outlive both the swap and the rollback. Removal keeps no such record and deletes
 * directly. Both work under the game change lock, which one install entry point expects its caller
 * to hold already.
 */
#include "core/install/runtime_install.h"

#include <utility>

#include "core/install/game_layout.h"
#include "core/install/game_lock.h"
#include "core/install/mods_txt.h"
#include "core/install/package_install.h"
#include "core/install/runtime_profile_paths.h"
#include "core/install/runtime_staging.h"
#include "core/install/staging.h"
#include "core/install/staging_recovery.h"
#include "core/model/paths.h"
#include "core/model/record_reader.h"
#include "os/fs.h"
#include "os/utf.h"

namespace vq {
namespace {

// Turns the plain OS error into a ManagerError that carries the path, so callers can pass it
// straight on.
Status create_dir_all_or_io(const std::filesystem::path& path) {
  auto created = os::create_dir_all(path);
  if (!created.ok()) return io_error(path, std::move(created).error());
  return Ok{};
}

// Where one install stands: what it recorded and what existed before it.
struct InstallState {
  GameLayout layout;
  // Staging folder of this one install; it holds both the staged package and the backups of
  // replaced files.
  std::filesystem::path leaf;
  bool mods_dir_existed = false;
  bool mods_txt_existed = false;
  // In the order the files were replaced. Whether it is empty also decides if a failed install
  // needs a rollback.
  std::vector<RuntimeBackupEntry> entries;
};

// Does the changing part of an install and undoes nothing itself: on an error it returns at once,
// and state.entries tells the caller which paths were already replaced.
Result<RuntimeInstallReport> apply_runtime_package(const std::filesystem::path& game_root,
                                                   const RuntimeProfile& profile,
                                                   const std::filesystem::path& package,
                                                   std::optional<os::File> hashed,
                                                   InstallState& state) {
  const RuntimeInstallLayout& layout = profile.install_layout;
  const std::filesystem::path staged_package =
      state.leaf / std::filesystem::path(std::string(kRuntimeStagedPackageName));
  VQ_TRY_ASSIGN(const std::filesystem::path staged_root,
                stage_runtime_package(package, staged_package, profile, std::move(hashed)));
  // Checked before the first replacement, so a package that lacks a required file is refused while
  // the game's own files are still in place.
  VQ_TRY(check_required_runtime_files(staged_root, profile));

  RuntimeInstallReport report;
  for (const std::string& relative : layout.required_files) {
    VQ_TRY(replace_runtime_file(staged_root, state.layout.win64_dir, relative, state.leaf,
                                state.entries));
    report.copied_paths.push_back(relative);
  }
  for (const std::string& relative : layout.optional_files) {
    VQ_TRY_ASSIGN(const std::filesystem::path source,
                  join_safe_relative_path(staged_root, relative));
    // An optional file the package does not bring is reported as skipped, and the game's existing
    // copy of it, if there is one, stays where it is.
    if (!os::stat(source).ok()) {
      report.skipped_optional_paths.push_back(relative);
      continue;
    }
    VQ_TRY(replace_runtime_file(staged_root, state.layout.win64_dir, relative, state.leaf,
                                state.entries));
    report.copied_paths.push_back(relative);
  }
  VQ_TRY(ensure_mods_txt(state.layout.mods_dir, state.layout.mods_txt));

  // Resolved a second time because state.layout was read before the copy; only a fresh look can
  // show whether UE4SS is there now. A failure here comes after files were replaced, so it leads
  // to a rollback.
  VQ_TRY_ASSIGN(const GameLayout installed, resolve_runtime_game_layout(game_root, profile));
  if (!installed.has_ue4ss) return runtime_files_still_missing_error();

  report.profile_id = profile.id;
  report.runtime_id = profile.runtime.id;
  report.runtime_version = profile.runtime.version;
  report.installed_to = state.layout.win64_dir;
  report.mods_dir = state.layout.mods_dir;
  report.mods_txt = state.layout.mods_txt;
  report.has_ue4ss = true;
  return report;
}

// Puts the game folder back as it was before the install and says what was
// undone; a failure on the way is RollbackFailed.
ManagerError roll_back(ManagerError source, const InstallState& state) {
  // Runtime files come first, then the mods files. If either step fails, the error carries both
  // the install's failure and the rollback's.
  auto restored = restore_runtime_backups(state.entries);
  if (!restored.ok()) {
    return runtime_install_rollback_failed_error(std::move(source), std::move(restored).error());
  }
  auto notes = undo_created_mods_files(state.layout.mods_dir, state.layout.mods_txt,
                                       state.mods_dir_existed, state.mods_txt_existed);
  if (!notes.ok()) {
    return runtime_install_rollback_failed_error(std::move(source), std::move(notes).error());
  }
  // With three entries and both mods files undone, the text reads "restored previous runtime state
  // for 3 profiled path(s); removed newly created mods.txt, removed newly created Mods directory".
  std::string text = std::move(restored).value();
  if (notes->has_value()) text += "; " + **notes;
  return runtime_install_rolled_back_error(std::move(source), std::move(text));
}

// The steps from the profile checks on; the hash has been judged, and
// `hashed` is the file it was judged on, if any.
Result<RuntimeInstallReport> install_runtime_checked(const std::filesystem::path& game_root,
                                                     const RuntimeProfile& profile,
                                                     const std::filesystem::path& package,
                                                     std::optional<os::File> hashed) {
  VQ_TRY(validate_runtime_profile(profile));
  // The profile itself can forbid the install, whatever the package contains.
  if (!profile.manager_policy.install_ue4ss) {
    return invalid_catalog("runtime profile does not allow UE4SS installation");
  }
  // Refused before anything changes: overlapping paths would let one backup
  // land on another, or move the player's mods aside with a runtime folder.
  VQ_TRY(check_runtime_profile_paths(profile));
  if (!os::is_directory(game_root)) {
    return invalid_argument("game root is not a directory: " + path_text(game_root));
  }
  InstallState state;
  VQ_TRY_ASSIGN(state.layout, resolve_runtime_game_layout(game_root, profile));
  if (!os::is_directory(state.layout.win64_dir)) {
    return invalid_argument("game executable directory is not present: " +
                            path_text(state.layout.win64_dir));
  }
  // Created after the checks above, so a refused profile or game folder leaves no staging folder
  // behind. From here on, each way out has to decide what happens to the leaf.
  VQ_TRY_ASSIGN(state.leaf, create_runtime_staging_dir(state.layout.win64_dir));

  // The lambda catches early returns: a failing VQ_TRY inside it ends up in outcome instead of
  // leaving the function, so the rollback and the removal of the leaf below still run.
  Result<RuntimeInstallReport> outcome = [&]() -> Result<RuntimeInstallReport> {
    // Both flags must be read before the package is applied, since applying it may create the
    // folder and the list; read later, they would make the rollback keep what this install made.
    VQ_TRY_ASSIGN(state.mods_dir_existed, path_exists(state.layout.mods_dir));
    VQ_TRY_ASSIGN(state.mods_txt_existed, path_exists(state.layout.mods_txt));
    return apply_runtime_package(game_root, profile, package, std::move(hashed), state);
  }();

  bool keep_leaf = false;
  // An error before the first replacement leaves entries empty, and it is returned unchanged,
  // without the rolled-back wrapping.
  if (!outcome.ok() && !state.entries.empty()) {
    outcome = roll_back(std::move(outcome).error(), state);
    // After a failed rollback the backups may hold the only copy of the
    // player's previous runtime files: the leaf stays for them.
    keep_leaf = outcome.error().is<err::RollbackFailed>();
  }
  if (keep_leaf) return outcome;

  // A leaf that is already gone is fine. Any other cleanup failure is reported only if the install
  // succeeded; otherwise the earlier error is the one the caller needs to see.
  auto removed = os::remove_tree(state.leaf);
  if (!removed.ok() && removed.error().kind != os::IoKind::NotFound && outcome.ok()) {
    return io_error(state.leaf, std::move(removed).error());
  }
  return outcome;
}

}  // namespace

Result<RuntimeInstallReport> install_runtime(const std::filesystem::path& game_root,
                                             const RuntimeProfile& profile,
                                             const std::filesystem::path& package,
                                             const std::optional<std::string>& expected_sha256) {
  // The hash is checked before the lock is taken, so a package that fails the check returns
  // without locking the game. The opened file is handed on to the staging step.
  VQ_TRY_ASSIGN(std::optional<os::File> hashed, check_sha256_option(package, expected_sha256));
  VQ_TRY_ASSIGN(const GameChangeLock lock, lock_game_for_change(game_root));
  return install_runtime_checked(game_root, profile, package, std::move(hashed));
}

// For callers that already hold the game lock: the unnamed parameter is there to make them show
// it. Nothing here checks that the lock belongs to game_root, so the caller must pass a matching
// pair.
Result<RuntimeInstallReport> install_catalog_runtime(const GameChangeLock& /*held*/,
                                                     const std::filesystem::path& game_root,
                                                     const RuntimeProfile& profile,
                                                     const std::filesystem::path& package,
                                                     std::string_view expected_sha256) {
  // The same rule as the option's, with a hash that is always given.
  VQ_TRY_ASSIGN(std::optional<os::File> hashed,
                check_sha256_option(package, std::string(expected_sha256)));
  return install_runtime_checked(game_root, profile, package, std::move(hashed));
}

// Swaps one profile path and records how to undo it. With relative "a/b.dll", the file at
// win64_dir/a/b.dll moves to a/b.dll under the backup folder in the leaf, and the staged copy
// takes its place. When an error is returned, entries still describes exactly what was changed.
Status replace_runtime_file(const std::filesystem::path& staged_root,
                            const std::filesystem::path& win64_dir, std::string_view relative,
                            const std::filesystem::path& staging_leaf,
                            std::vector<RuntimeBackupEntry>& entries) {
  VQ_TRY(validate_runtime_layout_path(relative));
  VQ_TRY_ASSIGN(const std::filesystem::path source, join_safe_relative_path(staged_root, relative));
  VQ_TRY_ASSIGN(const std::filesystem::path target, join_safe_relative_path(win64_dir, relative));

  // Links are not followed: a link at the target, even a dangling one, counts as present and is
  // itself moved to the backup, not what it points to.
  auto present = os::exists_no_follow(target);
  if (!present.ok()) return io_error(target, std::move(present).error());
  if (!*present) {
    // Recorded before the copy, so that a copy which fails halfway is removed by the rollback. No
    // backup means nothing was there before.
    entries.push_back({target, std::nullopt});
  } else {
    VQ_TRY_ASSIGN(
        const std::filesystem::path backup,
        join_safe_relative_path(
            staging_leaf / std::filesystem::path(std::string(kRuntimeBackupName)), relative));
    // The backup keeps the relative path, so a nested one needs its parent folders first.
    VQ_TRY(create_dir_all_or_io(backup.parent_path()));
    // Never over an earlier backup: that would lose the file kept there.
    auto moved = os::rename_no_replace(target, backup);
    if (!moved.ok()) return io_error(target, std::move(moved).error());
    // Recorded only once the move has succeeded. The rollback deletes each recorded target, so an
    // entry for a failed move would delete the player's file, which is still in place.
    entries.push_back({target, backup});
  }
  return copy_file_or_tree(source, target);
}

// Undoes the recorded replacements, the latest first, and stops at the first error. For entries
// {a, backup} and {b, none}, b is deleted, then the new a is deleted and the old one moved back.
// The count in the text covers both kinds.
Result<std::string> restore_runtime_backups(const std::vector<RuntimeBackupEntry>& entries) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    VQ_TRY(remove_path_if_exists(it->target));
    // Nothing stood here before the install, so deleting the new file is the whole undo.
    if (!it->backup) continue;
    const std::filesystem::path& backup = *it->backup;
    auto present = os::exists_no_follow(backup);
    if (!present.ok()) return io_error(backup, std::move(present).error());
    if (!*present) continue;
    VQ_TRY(create_dir_all_or_io(it->target.parent_path()));
    auto moved = os::rename_no_replace(backup, it->target);
    if (!moved.ok()) return io_error(backup, std::move(moved).error());
  }
  return "restored previous runtime state for " + std::to_string(entries.size()) +
         " profiled path(s)";
}

// Removes the mods list and the Mods folder if the install made them, and returns what it did as
// text, or no value if it removed nothing. The list goes first: while it lies in the folder, the
// folder is not empty and would stay.
Result<std::optional<std::string>> undo_created_mods_files(const std::filesystem::path& mods_dir,
                                                           const std::filesystem::path& mods_txt,
                                                           bool mods_dir_existed,
                                                           bool mods_txt_existed) {
  std::vector<std::string> notes;
  if (!mods_txt_existed) {
    // Only the empty list this install created goes: another run may have
    // written its lines into it meanwhile.
    VQ_TRY_ASSIGN(const bool removed, remove_empty_mods_txt(mods_txt));
    if (removed) notes.emplace_back("removed newly created mods.txt");
  }
  if (!mods_dir_existed) {
    auto present = os::exists_no_follow(mods_dir);
    if (!present.ok()) return io_error(mods_dir, std::move(present).error());
    if (*present) {
      auto listed = os::list_dir(mods_dir);
      // A folder that has gained content since, or that can't be listed, is left alone without an
      // error.
      if (listed.ok() && listed->empty()) {
        auto removed = os::remove_dir(mods_dir);
        if (!removed.ok()) return io_error(mods_dir, std::move(removed).error());
        notes.emplace_back("removed newly created Mods directory");
      }
    }
  }
  if (notes.empty()) return std::optional<std::string>();
  std::string joined = notes.front();
  for (size_t i = 1; i < notes.size(); ++i) joined += ", " + notes[i];
  return std::optional<std::string>(std::move(joined));
}

// Deletes the profile's runtime files, then the framework folder under Mods. No backups are made:
// if an error stops it midway, the paths already deleted stay deleted, and the next run skips them
// as absent and goes on with the rest.
Result<RuntimeRemovalReport> uninstall_runtime_and_framework(const std::filesystem::path& game_root,
                                                             const RuntimeProfile& profile) {
  VQ_TRY_ASSIGN(const GameChangeLock lock, lock_game_for_change(game_root));
  VQ_TRY(validate_runtime_profile(profile));
  // A listed path that reaches into a Mods folder or the staging root would
  // delete the player's mods or the backups of a failed install.
  VQ_TRY(check_runtime_profile_paths(profile));
  VQ_TRY_ASSIGN(const GameLayout layout, resolve_runtime_game_layout(game_root, profile));
  // The lock recovered the usual Mods folder; the profile's may lie
  // elsewhere, and a removal killed there is recovered before this one.
  VQ_TRY_ASSIGN(const GameLayout usual, resolve_default_game_layout(game_root));
  if (layout.mods_dir != usual.mods_dir) VQ_TRY(recover_interrupted_mod_changes(layout));

  RuntimeRemovalReport report;
  report.profile_id = profile.id;
  report.runtime_id = profile.runtime.id;
  report.runtime_version = profile.runtime.version;
  report.framework_folder = std::string(kFrameworkFolder);
  report.installed_to = layout.win64_dir;
  report.mods_dir = layout.mods_dir;
  report.mods_txt = layout.mods_txt;

  // A copy, so the optional files can be appended without changing the profile. Required and
  // optional files are treated alike here: with a and b required, c optional and b absent, the
  // report lists a and c.
  std::vector<std::string> paths = profile.install_layout.required_files;
  paths.insert(paths.end(), profile.install_layout.optional_files.begin(),
               profile.install_layout.optional_files.end());
  for (const std::string& relative : paths) {
    VQ_TRY_ASSIGN(const std::filesystem::path target,
                  join_safe_relative_path(layout.win64_dir, relative));
    VQ_TRY_ASSIGN(const bool present, path_exists(target));
    if (!present) continue;
    VQ_TRY(remove_path_if_exists(target));
    report.removed_runtime_paths.push_back(relative);
  }

  const std::filesystem::path framework =
      layout.mods_dir / std::filesystem::path(std::string(kFrameworkFolder));
  // lstat looks at the entry itself, so a link to a folder is not taken for a folder: the link is
  // removed below and the folder it points to stays.
  auto info = os::lstat(framework);
  if (!info.ok() && info.error().kind != os::IoKind::NotFound) {
    return io_error(framework, std::move(info).error());
  }
  // Set before the removal, but a removal that fails returns its error instead of this report.
  report.removed_framework = info.ok();
  if (info.ok() && info->type == os::EntryType::Directory) {
    // Moved aside whole before anything is deleted, as an uninstall takes
    // a mod out: a run killed midway leaves the framework whole or gone.
    VQ_TRY(take_mod_folder_out(layout, framework, kFrameworkFolder));
    return report;
  }
  // A file or a link goes in one step.
  if (info.ok()) VQ_TRY(remove_path_if_exists(framework));
  // Also reached when nothing was found at the framework path, so an entry left in the list is
  // dropped even then.
  VQ_TRY(remove_mods_txt_entry(layout.mods_txt, kFrameworkFolder));
  return report;
}

ManagerError runtime_install_rolled_back_error(ManagerError source, std::string rollback) {
  return install_rolled_back(std::string(kRuntimeInstallOperation), std::move(rollback),
                             std::move(source));
}

// Keeps both errors: why the install failed and why putting things back failed.
ManagerError runtime_install_rollback_failed_error(ManagerError source, ManagerError rollback) {
  return rollback_failed(std::string(kRuntimeInstallOperation), std::move(source),
                         std::move(rollback));
}

// Raised after the files were copied, so the caller of the install normally gets it as the source
// of a rolled-back error.
ManagerError runtime_files_still_missing_error() {
  return invalid_argument("runtime install completed but required UE4SS files are still missing");
}

// Filesystem paths are converted to UTF-8 for JSON. The copied and skipped lists need no
// conversion: they hold the profile's own strings, relative to installedTo.
JsonValue write_runtime_install_report_json(const RuntimeInstallReport& report) {
  JsonValue json = JsonValue::object();
  json.set("profileId", report.profile_id);
  json.set("runtimeId", report.runtime_id);
  json.set("runtimeVersion", report.runtime_version);
  json.set("installedTo", os::path_to_utf8(report.installed_to));
  json.set("modsDir", os::path_to_utf8(report.mods_dir));
  json.set("modsTxt", os::path_to_utf8(report.mods_txt));
  json.set("copiedPaths", list(text()).write(report.copied_paths));
  json.set("skippedOptionalPaths", list(text()).write(report.skipped_optional_paths));
  json.set("hasUe4ss", report.has_ue4ss);
  return json;
}

// removedRuntimePaths are relative to installedTo and leave out the framework. That is told by
// removedFramework, with frameworkFolder naming the folder under modsDir whether or not it was
// found.
JsonValue write_runtime_removal_report_json(const RuntimeRemovalReport& report) {
  JsonValue json = JsonValue::object();
  json.set("profileId", report.profile_id);
  json.set("runtimeId", report.runtime_id);
  json.set("runtimeVersion", report.runtime_version);
  json.set("removedRuntimePaths", list(text()).write(report.removed_runtime_paths));
  json.set("removedFramework", report.removed_framework);
  json.set("frameworkFolder", report.framework_folder);
  json.set("installedTo", os::path_to_utf8(report.installed_to));
  json.set("modsDir", os::path_to_utf8(report.mods_dir));
  json.set("modsTxt", os::path_to_utf8(report.mods_txt));
  return json;
}

}  // namespace vq
