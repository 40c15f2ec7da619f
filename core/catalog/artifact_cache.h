// The artifact cache: where each runtime, framework and mod package lives
// below the cache root ("{kind}/{id}/{version}/{sha256}/{fileName}"), the
// partial file a download writes before the digest is checked, finding an
// artifact again, and pruning superseded versions. The cache keeps no index:
// presence is decided from the file system each time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/catalog/artifact_kind.h"
#include "core/catalog/planned_artifact.h"
#include "core/model/errors.h"
#include "os/lock.h"

namespace vq {

// The last path segment of a download URL (fragment and query cut off,
// trailing "/" dropped, trimmed). InvalidCatalog "catalog artifact URL has no
// file name: {}" when nothing is left; UnsafePackagePath with the name when
// it is not a safe relative path (percent-escapes are not decoded).
Result<std::string> artifact_file_name_from_url(std::string_view url);

// "{kind folder}/{id}/{version}/{sha256}/{file name}". The id and version
// must be plain file names, the digest 64 hex digits (its case kept); the
// file name comes from `name_source`, a URL or a bare file name.
Result<std::string> artifact_cache_relative_path(ArtifactKind kind, std::string_view id,
                                                 std::string_view version, std::string_view sha256,
                                                 std::string_view name_source);

// The file a download writes before it is verified: the cache path with the
// extension of its last component replaced by "part" ("mod.zip" ->
// "mod.part"). A name without an extension, or whose extension already is
// "part" in any case, gets ".part" appended, so that the partial file is
// never the final file itself.
std::filesystem::path artifact_partial_path(const std::filesystem::path& cache_path);

// Creates the folder of an artifact's cache path (and its missing parents)
// and takes the lock on it, held while the artifact is downloaded, verified
// and moved into place. Two runs fetching the same artifact share one
// partial file; without the lock one could truncate it after the other had
// verified it, and the rename would give the final name to a broken file.
// Io with the folder's path when either step fails.
Result<os::FolderLock> lock_artifact_folder(const std::filesystem::path& cache_path);

// Gives a verified partial file its artifact's final name. A file (or a
// link) already there is replaced by the rename itself, so that a run killed
// at any moment leaves either the old file or the new one; anything else in
// the way, such as a folder, is removed as a file first (Io with the cache
// path when that fails). A failed rename is Io with the partial file's path.
Status move_artifact_into_place(const std::filesystem::path& partial,
                                const std::filesystem::path& cache_path);

// The first candidate (relative to the cache root) that is a file, following
// links. InvalidArgument "{label} must be a file for catalog hash
// verification: {path}" when a candidate exists but is no file;
// InvalidArgument "{label} not found in artifact cache; checked {paths}"
// when none exists.
Result<std::filesystem::path> find_artifact_in_cache(const std::filesystem::path& cache_root,
                                                     const std::vector<std::string>& candidates,
                                                     std::string_view label);

// For each planned artifact, removes every file under its id folder except
// those inside its planned version folder. Never enters or follows a link.
// Version folders are compared ignoring ASCII case, as Windows does. Returns
// the removed file paths; the first failure ends the prune.
Result<std::vector<std::filesystem::path>> prune_artifact_cache(const DownloadPlan& plan);

// Removes every file and link under `folder` except `keep` (compared ignoring
// ASCII case), and every folder emptied that way, but never `folder` itself.
// Appends each removed file to `removed`. A missing folder is no error; a
// folder that is a link or no directory is Io with its path.
Status prune_directory_except(const std::filesystem::path& folder,
                              const std::filesystem::path& keep,
                              std::vector<std::filesystem::path>& removed);

}  // namespace vq
