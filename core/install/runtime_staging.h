// Staging of a UE4SS runtime package (a folder or a ".zip" file) before its
// files are installed beside the game executable: the runtime staging leaf,
// finding the folder that holds the runtime (the UE4SS root), copying or
// extracting the package into the leaf, and the two path rules of runtime
// packages.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/documents/runtime_profile.h"
#include "core/model/errors.h"
#include "os/fs.h"

namespace vq {

// Inside the game executable folder; created on first use, never removed.
inline constexpr std::string_view kRuntimeStagingRootName = ".vqmodmanager-runtime-staging";
// The leaf's folder for the staged package.
inline constexpr std::string_view kRuntimeStagedPackageName = "package";

// Creates the runtime staging root (with its parents) and a new leaf named
// "{process id}-{nanoseconds}" inside it; returns the leaf. `Io` with the
// root (also when it is a link or junction), or with the leaf (also when it
// exists already).
Result<std::filesystem::path> create_runtime_staging_dir(const std::filesystem::path& win64_dir);

// The profile path rule: validate_safe_relative_path, then InvalidCatalog
// "runtime profiles must not install the UE4SS Mods directory" when the
// first component is "Mods" (ASCII case-insensitively).
Status validate_runtime_layout_path(std::string_view relative);
// The same rule, giving the components it checked (as split_safe_relative_path).
Result<std::vector<std::string>> split_runtime_layout_path(std::string_view relative);

// The archive entry rule, looser than the safe-path rule of mod packages:
// UnsafePackagePath with the name when it is blank, starts with "/" or "\",
// holds a ":", is absolute, starts with a "." component, holds a ".."
// component or a control character (U+0000-U+001F, U+007F-U+009F).
Status validate_runtime_archive_path(std::string_view entry_name);

// Whether every required file exists under `folder` (following links); a
// path failing the profile path rule is an error.
Result<bool> has_required_runtime_files(const std::filesystem::path& folder,
                                        const std::vector<std::string>& required_files);

// Appends every folder below `folder` that holds the required files,
// without descending into one that does. A link anywhere in the walk is
// UnsafePackagePath with its full path; a listing failure `Io` with the folder.
Status collect_ue4ss_roots(const std::filesystem::path& folder,
                           const std::vector<std::string>& required_files,
                           std::vector<std::filesystem::path>& roots);

// `base` itself when it holds the required files, else the one folder below
// it that does. InvalidArgument "runtime package does not contain the
// required UE4SS files" / "runtime package contains multiple possible UE4SS
// roots".
Result<std::filesystem::path> find_ue4ss_root(const std::filesystem::path& base,
                                              const std::vector<std::string>& required_files);

// Copies one profiled path from the package root into the staged package.
Status copy_runtime_file_to_staging(const std::filesystem::path& package_root,
                                    const std::filesystem::path& staged_package,
                                    std::string_view relative);

// Stages a folder (only its profiled paths) or a ".zip" file (every entry)
// into `staged_package`; returns the staged runtime root. With `hashed`, the
// package file opened for its hash check, a ZIP package is extracted from
// that very file and the path is not opened again; a file written meanwhile
// fails the staging.
Result<std::filesystem::path> stage_runtime_package(const std::filesystem::path& package,
                                                    const std::filesystem::path& staged_package,
                                                    const RuntimeProfile& profile,
                                                    std::optional<os::File> hashed = std::nullopt);

// Every required file is present under the staged root (InvalidArgument
// "runtime package is missing required file: {}"), and every required and
// optional path passes the profile path rule.
Status check_required_runtime_files(const std::filesystem::path& staged_root,
                                    const RuntimeProfile& profile);

}  // namespace vq
