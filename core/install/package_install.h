// Installing one mod package into `Mods` (staged next to its target, checked,
// then committed by a rename with the replaced folder kept aside until the
// new one is in place) and uninstalling a mod again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/install/game_layout.h"
#include "core/install/game_lock.h"
#include "core/model/errors.h"
#include "core/model/json_value.h"
#include "os/fs.h"

namespace vq {

// The operation named in the errors of a commit whose restore failed.
inline constexpr std::string_view kModInstallOperation = "mod install";

struct PackageInstallOptions {
  // The mod id the package must contain; with it every manifest.json in the
  // package is searched and only the one with this id is kept.
  std::optional<std::string> expected_id;
  // The version that manifest must declare, byte for byte.
  std::optional<std::string> expected_version;
  // The folder name under Mods; without it the name comes from the package.
  std::optional<std::string> expected_folder;
  // An existing Mods/<folder> may be replaced.
  bool replace_existing = false;
  // After the commit, "{folder} : 1" is written into mods.txt.
  bool enable_after_install = false;
};

struct InstalledMod {
  std::string id;
  std::string name;
  std::string version;
  std::string folder;
  std::filesystem::path installed_to;
};

struct ModUninstallReport {
  std::string id;
  std::string name;
  std::string version;
  std::string folder;  // as given
  std::filesystem::path removed_from;
  std::filesystem::path mods_txt;
};

// Stages, checks and commits one package, holding the game's change lock
// (game_lock.h) from the creation of the Mods folder on. The staging leaf is
// removed at the end whatever the outcome, except when a replaced folder
// could not be put back: its only copy is then in the leaf's backup, and
// the leaf stays. `hashed` is the package file as check_sha256_option
// returned it: staging then reads that file, not the path.
Result<InstalledMod> install_local_package(const std::filesystem::path& game_root,
                                           const std::filesystem::path& package,
                                           const PackageInstallOptions& options,
                                           std::optional<os::File> hashed = std::nullopt);
// The same for a caller that holds the game's change lock already.
Result<InstalledMod> install_local_package(const GameChangeLock& held,
                                           const std::filesystem::path& game_root,
                                           const std::filesystem::path& package,
                                           const PackageInstallOptions& options,
                                           std::optional<os::File> hashed = std::nullopt);

// The framework always goes to Mods/VelquarraFramework, replacing and
// enabling; the hash, when given, is checked before anything is created.
Result<InstalledMod> install_framework_package(const std::filesystem::path& game_root,
                                               const std::filesystem::path& package,
                                               const std::optional<std::string>& expected_sha256);

// The `--sha256` rule: nothing without a hash (none returned); with one the
// package must be a file whose digest matches. The file it hashed comes back
// open (on Windows no one may write, rename or delete it while it is held):
// staging from it installs the very bytes that were hashed, even when the
// path is given another file in between.
Result<std::optional<os::File>> check_sha256_option(
    const std::filesystem::path& package, const std::optional<std::string>& expected_sha256);

// Moves the staged mod root to `destination`; when replacing, the previous
// folder goes to `staging_leaf`/backup/<its name> first and comes back if
// the move in fails. A failed restore is RollbackFailed (the folder is
// still in the backup).
Status commit_staged_mod(const std::filesystem::path& staged_mod_root,
                         const std::filesystem::path& destination,
                         const std::filesystem::path& staging_leaf, bool replace_existing);

// Takes the folder `mod_dir` (Mods/`folder` of `layout`) out of Mods with
// its list lines so that, whenever the run stops, it is either whole in its
// place and listed or gone from Mods: one rename moves it into a fresh
// staging leaf's "removed" before anything is deleted, then its lines leave
// `layout`'s list, and only then is the moved tree deleted. When the list
// cannot be rewritten the folder is moved back; when the run is killed
// before the list is rewritten, the next changing command moves it back,
// and after, deletes it (staging_recovery.h).
Status take_mod_folder_out(const GameLayout& layout, const std::filesystem::path& mod_dir,
                           std::string_view folder);

// Removes Mods/<folder> and its mods.txt lines; never the framework. Holds
// the game's change lock from the game layout on.
Result<ModUninstallReport> uninstall_mod(const std::filesystem::path& game_root,
                                         std::string_view folder);

// {"folder", "id", "installedTo", "name", "version"}, every value a string.
JsonValue write_installed_mod_json(const InstalledMod& mod);
// {"folder", "id", "modsTxt", "name", "removedFrom", "version"}.
JsonValue write_mod_uninstall_report_json(const ModUninstallReport& report);

}  // namespace vq
