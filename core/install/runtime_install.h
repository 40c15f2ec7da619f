// Installing the UE4SS runtime into a game install (every profiled path
// replaced by the staged copy, the previous content moved aside first and
// put back when a later step fails) and removing it again with the game's
// mod framework.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/install/game_lock.h"
#include "core/model/documents/runtime_profile.h"
#include "core/model/errors.h"
#include "core/model/json_value.h"

namespace vq {

inline constexpr std::string_view kRuntimeInstallOperation = "runtime install";
// The leaf's folder for the moved-away previous files.
inline constexpr std::string_view kRuntimeBackupName = "runtime-backup";

// One profiled path the install has touched: the target in the game
// executable folder and, when something was there, where it now lies.
struct RuntimeBackupEntry {
  std::filesystem::path target;
  std::optional<std::filesystem::path> backup;
};

struct RuntimeInstallReport {
  std::string profile_id;
  std::string runtime_id;
  std::string runtime_version;
  std::filesystem::path installed_to;
  std::filesystem::path mods_dir;
  std::filesystem::path mods_txt;
  std::vector<std::string> copied_paths;
  std::vector<std::string> skipped_optional_paths;
  bool has_ue4ss = true;
};

struct RuntimeRemovalReport {
  std::string profile_id;
  std::string runtime_id;
  std::string runtime_version;
  std::vector<std::string> removed_runtime_paths;
  bool removed_framework = false;
  std::string framework_folder;
  std::filesystem::path installed_to;
  std::filesystem::path mods_dir;
  std::filesystem::path mods_txt;
};

// The `install-runtime` command: the hash, when given, is judged first; then
// the game's change lock is held to the end (game_lock.h).
Result<RuntimeInstallReport> install_runtime(const std::filesystem::path& game_root,
                                             const RuntimeProfile& profile,
                                             const std::filesystem::path& package,
                                             const std::optional<std::string>& expected_sha256);

// The catalog install's entry, under the lock it holds: the package must be
// a file with this hash.
Result<RuntimeInstallReport> install_catalog_runtime(const GameChangeLock& held,
                                                     const std::filesystem::path& game_root,
                                                     const RuntimeProfile& profile,
                                                     const std::filesystem::path& package,
                                                     std::string_view expected_sha256);

// Removes the profiled runtime paths directly (no staging, no rollback),
// then the framework folder and its `mods.txt` lines the way an uninstall
// takes a mod out (take_mod_folder_out: moved aside whole first, and put
// back when the list cannot be rewritten), holding the game's change lock.
Result<RuntimeRemovalReport> uninstall_runtime_and_framework(const std::filesystem::path& game_root,
                                                             const RuntimeProfile& profile);

// Moves the target of one profiled path into the leaf's backup (recording
// it in `entries` first) and copies the staged path in its place.
Status replace_runtime_file(const std::filesystem::path& staged_root,
                            const std::filesystem::path& win64_dir, std::string_view relative,
                            const std::filesystem::path& staging_leaf,
                            std::vector<RuntimeBackupEntry>& entries);

// Puts every entry back, last first; returns the rollback text.
Result<std::string> restore_runtime_backups(const std::vector<RuntimeBackupEntry>& entries);

// Removes the `mods.txt` and the (empty) Mods folder that the install
// created; returns the notes of what it removed, or none.
Result<std::optional<std::string>> undo_created_mods_files(const std::filesystem::path& mods_dir,
                                                           const std::filesystem::path& mods_txt,
                                                           bool mods_dir_existed,
                                                           bool mods_txt_existed);

ManagerError runtime_install_rolled_back_error(ManagerError source, std::string rollback);
ManagerError runtime_install_rollback_failed_error(ManagerError source, ManagerError rollback);
ManagerError runtime_files_still_missing_error();

JsonValue write_runtime_install_report_json(const RuntimeInstallReport& report);
JsonValue write_runtime_removal_report_json(const RuntimeRemovalReport& report);

}  // namespace vq
