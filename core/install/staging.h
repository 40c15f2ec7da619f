// Staging of mod packages (a folder or a ".zip" file) inside `Mods` before
// they are committed: the staging leaf, copying or extracting a package under
// the package-path rule, finding its one manifest, checking its entrypoints,
// and the file-system operations the whole install engine shares.
//
// Links are never copied out of a package and never entered or followed when
// a tree is searched or removed; only the tests for a manifest or an
// entrypoint follow them. Special files (FIFOs, sockets, devices) are refused
// as links are, before they are opened.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/documents/mod_manifest.h"
#include "core/model/errors.h"
#include "os/fs.h"
#include "os/lock.h"

namespace vq {

// Inside `Mods`; created on first use and never removed. Its leading "."
// keeps it from ever being taken for a mod.
inline constexpr std::string_view kModStagingRootName = ".vqmodmanager-staging";
// The leaf's folder for the staged package.
inline constexpr std::string_view kStagedPackageName = "package";
// The leaf's folder for a mod folder that is being replaced, and for one
// that an uninstall takes out; each holds the moved folder under its own
// name, so that a run killed in between leaves its place on record.
inline constexpr std::string_view kStagingBackupName = "backup";
inline constexpr std::string_view kStagingRemovedName = "removed";

enum class PackageKind { Directory, Zip };

// The manifest found in a staged package.
struct LocatedManifest {
  ModManifest manifest;
  std::filesystem::path mod_root;  // the staged folder holding manifest.json
  std::string folder;              // the destination folder name under Mods
};

// "{process id}-{nanoseconds since the Unix epoch}"; InvalidArgument
// "system clock error: {}" when the clock reads before 1970.
Result<std::string> staging_leaf_name();

// Creates the staging root `root` (with its parents) unless it is there and
// a new leaf in it. `Io` with the root when it cannot be created or is not a
// real folder (a link or junction), or with the leaf (also when it exists
// already).
Result<std::filesystem::path> create_staging_leaf(const std::filesystem::path& root);

// A mod staging leaf and the lock its run holds on it for as long as the
// run lives: a leaf whose lock is free belongs to a run that is gone.
struct ModStagingLeaf {
  std::filesystem::path path;
  os::FolderLock lock;
};

// create_staging_leaf in `mods_dir`/.vqmodmanager-staging, locked. The leaf
// is made and locked under the lock on `mods_dir`, which the recovery of
// dead leaves holds too: it never finds a new leaf before its lock.
Result<ModStagingLeaf> create_mod_staging_dir(const std::filesystem::path& mods_dir);

// Whether a staging root entry is named like a leaf: "{digits}-{digits}".
bool is_staging_leaf_name(std::string_view name);

// A folder (following links) is a Directory package; a regular file whose
// extension is "zip" in any case a Zip package; anything else none.
std::optional<PackageKind> package_kind(const std::filesystem::path& package);

// The name a package gives its mod folder: a file's stem, a folder's final
// name. InvalidArgument "package path has no usable name", then the
// folder-name rule's error.
Result<std::string> package_folder_name(const std::filesystem::path& package);

// Copies a folder package or extracts a ZIP package into `destination`.
// With `hashed`, the package file opened for its hash check, a ZIP package
// is extracted from that very file and the path is not opened again: what
// was hashed is what is staged, or the staging fails when the file was
// written meanwhile. (A folder package has no hash.)
Status stage_mod_package(const std::filesystem::path& package,
                         const std::filesystem::path& destination,
                         std::optional<os::File> hashed = std::nullopt);

// After a package was staged from `hashed`, the file its `--sha256` check
// opened and hashed: what was staged is what was hashed only if that file
// did not change meanwhile. On Windows nobody can change it while it is
// held; elsewhere its size and modification and change times must still be
// those it had before the hash (a write shows there, and so does a rename
// over its path, which is refused too). `Io` with the package path otherwise.
Status check_hashed_package_unchanged(os::File& hashed, const std::filesystem::path& package);

// Copies the folder `source` to `destination` (created), refusing a
// destination inside the source, links, special files and names outside the
// package rule.
Status copy_package_directory(const std::filesystem::path& source,
                              const std::filesystem::path& destination);
Status copy_package_tree(const std::filesystem::path& root, const std::filesystem::path& current,
                         const std::filesystem::path& destination);

// Appends every folder at or below `folder` holding a regular file
// "manifest.json", depth first, never entering a link.
Status find_manifest_dirs(const std::filesystem::path& folder,
                          std::vector<std::filesystem::path>& found);

Result<LocatedManifest> locate_package_manifest(const std::filesystem::path& staged_package,
                                                std::string_view package_name,
                                                const std::optional<std::string>& expected_id,
                                                const std::optional<std::string>& expected_version,
                                                const std::optional<std::string>& expected_folder);

// The folder's final name after the folder-name rule; InvalidArgument
// "mod path has no folder name: {}" when there is none.
Result<std::string> mod_folder_name_from_dir(const std::filesystem::path& folder);

// Every entrypoint path passes the package rule; every required one exists
// (following links) under `mod_root`, else InvalidManifest
// "entrypoint path not found: {}".
Status check_entrypoints_exist(const ModManifest& manifest, const std::filesystem::path& mod_root);

// Whether anything is at `path`, a dangling link included; `Io` when its
// metadata cannot be read for a reason other than not found.
Result<bool> path_exists(const std::filesystem::path& path);

// Removes a folder with its tree, or a file or link alone (never a link's
// target); nothing when the path is absent. `Io` with the path.
Status remove_path_if_exists(const std::filesystem::path& path);

// Copies a file (creating the destination's parents) or a folder (as
// copy_package_directory); a link or a special file as source is
// UnsafePackagePath.
Status copy_file_or_tree(const std::filesystem::path& source,
                         const std::filesystem::path& destination);

}  // namespace vq
