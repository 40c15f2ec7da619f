/*
 * Builds the relative path of an artifact from its catalog fields, names the partial file a
 * download writes, and locks, publishes, finds and prunes the files on disk. The partial file, the
 * final file and the lock share the parent folder of one cache path, so publishing is a rename
 * within a folder. Pruning works backwards: it climbs from a planned cache path to the version and
 * id folders, so the order of the path's parts and the number of levels climbed must change
 * together.
 */
#include "core/catalog/artifact_cache.h"

#include <optional>
#include <utility>

#include "core/model/paths.h"
#include "core/model/rules.h"
#include "os/fs.h"
#include "os/utf.h"

namespace vq {
namespace {

using std::filesystem::path;

// `p` with its last `levels` components taken off, or none when it has
// fewer levels than that.
std::optional<path> ancestor(const path& p, int levels) {
  // For "mods/alpha/1.2.0/{sha}/a.zip", two levels give "mods/alpha/1.2.0" and three give
  // "mods/alpha".
  path current = p;
  for (int i = 0; i < levels; ++i) {
    if (!current.has_relative_path()) return std::nullopt;
    path parent = current.parent_path();
    // A relative path runs out with an empty parent, while a root is its own parent; both mean
    // that there is no further level to take off.
    if (parent.empty() || parent == current) return std::nullopt;
    current = std::move(parent);
  }
  return current;
}

// Component by component, ignoring ASCII case: Windows treats "1.0.0-Beta"
// and "1.0.0-beta" as one folder, so a prune that told them apart would
// delete the version it was told to keep.
bool same_path_ignoring_ascii_case(const path& a, const path& b) {
  auto ia = a.begin();
  auto ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    if (!ascii_iequals(os::path_to_utf8(*ia), os::path_to_utf8(*ib))) return false;
  }
  // Both must end together, or a folder would compare equal to every path below it.
  return ia == a.end() && ib == b.end();
}

ManagerError not_a_real_folder(const path& p, const os::FileInfo& info) {
  if (info.type == os::EntryType::Link) {
    return io_error(p, os::make_io_error(os::IoKind::Other,
                                         "is a symbolic link or junction, which pruning never "
                                         "follows"));
  }
  return io_error(p, os::make_io_error(os::IoKind::Other, "is not a directory"));
}

}  // namespace

Result<std::string> artifact_file_name_from_url(std::string_view url) {
  // Without a '#', find gives npos and substr keeps the whole text; the '?' cut below relies on
  // the same.
  std::string_view text = url.substr(0, url.find('#'));
  text = text.substr(0, text.find('?'));
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (size_t slash = text.rfind('/'); slash != std::string_view::npos) {
    text = text.substr(slash + 1);
  }
  std::string_view name = trim_white_space(text);
  if (name.empty()) {
    return invalid_catalog("catalog artifact URL has no file name: " + std::string(url));
  }
  VQ_TRY(validate_safe_relative_path(name));
  return std::string(name);
}

Result<std::string> artifact_cache_relative_path(ArtifactKind kind, std::string_view id,
                                                 std::string_view version, std::string_view sha256,
                                                 std::string_view name_source) {
  // The parts are joined below without escaping, so each is validated first; the first bad one
  // decides the error.
  VQ_TRY(validate_plain_file_name(id));
  VQ_TRY(validate_plain_file_name(version));
  VQ_TRY(validate_sha256_hex(sha256));
  VQ_TRY_ASSIGN(std::string file_name, artifact_file_name_from_url(name_source));
  std::string out(artifact_kind_cache_folder(kind));
  // With a plain file name, the version folder lies two levels above the file and the id folder
  // three, which is what the prune counts on.
  for (std::string_view part : {id, version, sha256, std::string_view(file_name)}) {
    out += '/';
    out += part;
  }
  return out;
}

path artifact_partial_path(const path& cache_path) {
  std::string name = os::path_to_utf8(cache_path.filename());
  // Only the last dot counts: "bundle.tar.gz" becomes "bundle.tar.part". A dot at index 0 starts
  // the name rather than an extension, so ".pak" becomes ".pak.part".
  size_t dot = name.rfind('.');
  // A name whose extension already is "part" keeps it and gets another one:
  // replacing it would make the partial file the final file, and the step
  // that clears the final path would then delete the verified download.
  if (dot == std::string::npos || dot == 0 || ascii_iequals(name.substr(dot + 1), "part")) {
    name += ".part";
  } else {
    name = name.substr(0, dot + 1) + "part";
  }
  return cache_path.parent_path() / os::path_from_utf8(name);
}

Result<os::FolderLock> lock_artifact_folder(const path& cache_path) {
  const path folder = cache_path.parent_path();
  // The folder has to exist before the lock on it can be taken.
  if (auto made = os::create_dir_all(folder); !made.ok()) {
    return io_error(folder, std::move(made).error());
  }
  auto lock = os::FolderLock::acquire(folder);
  if (!lock.ok()) return io_error(folder, std::move(lock).error());
  return std::move(lock).value();
}

Status move_artifact_into_place(const path& partial, const path& cache_path) {
  // A failed stat is no error here, since a first download finds nothing under the final name.
  if (auto present = os::stat(cache_path); present.ok() && present->type != os::EntryType::File) {
    if (auto removed = os::remove_file(cache_path); !removed.ok()) {
      return io_error(cache_path, std::move(removed).error());
    }
  }
  if (auto renamed = os::rename(partial, cache_path); !renamed.ok()) {
    return io_error(partial, std::move(renamed).error());
  }
  return Ok{};
}

Result<path> find_artifact_in_cache(const path& cache_root,
                                    const std::vector<std::string>& candidates,
                                    std::string_view label) {
  std::string checked;
  for (const std::string& candidate : candidates) {
    // An unsafe candidate returns its error at once, even when a later candidate exists.
    VQ_TRY_ASSIGN(path joined, join_safe_relative_path(cache_root, candidate));
    if (!checked.empty()) checked += ", ";
    // Noted before the stat, so that the final message also names the paths that were missing.
    checked += path_text(joined);
    auto info = os::stat(joined);
    if (!info.ok()) continue;
    if (info->type != os::EntryType::Directory) return joined;
    return invalid_argument(std::string(label) +
                            " must be a file for catalog hash verification: " + path_text(joined));
  }
  return invalid_argument(std::string(label) + " not found in artifact cache; checked " + checked);
}

Status prune_directory_except(const path& folder, const path& keep, std::vector<path>& removed) {
  // The stat lets a missing folder pass quietly; the lstat then looks at the entry itself, so that
  // a link to a folder is refused instead of entered.
  if (!os::stat(folder).ok()) return Ok{};
  auto info = os::lstat(folder);
  if (!info.ok()) return io_error(folder, std::move(info).error());
  if (info->type != os::EntryType::Directory) return not_a_real_folder(folder, *info);
  auto entries = os::list_dir(folder);
  if (!entries.ok()) return io_error(folder, std::move(entries).error());
  for (const os::DirEntry& entry : *entries) {
    path entry_path = folder / os::path_from_utf8(entry.name);
    if (entry.type == os::EntryType::Directory) {
      VQ_TRY(prune_directory_except(entry_path, keep, removed));
      // The call above leaves its own folder in place, so the caller lists it again and removes it
      // when nothing is left. A folder holding `keep` is not empty and stays.
      auto left = os::list_dir(entry_path);
      if (!left.ok()) return io_error(entry_path, std::move(left).error());
      if (left->empty()) {
        auto gone = os::remove_dir(entry_path);
        if (!gone.ok()) return io_error(entry_path, std::move(gone).error());
      }
      continue;
    }
    // Only entries that are not folders are compared, so `keep` has to name a file; naming a
    // folder would not protect what is inside it.
    if (same_path_ignoring_ascii_case(entry_path, keep)) continue;
    auto gone = os::remove_file(entry_path);
    if (!gone.ok()) return io_error(entry_path, std::move(gone).error());
    // Recorded only after the removal succeeded, and moved last because the error above still
    // needs the path.
    removed.push_back(std::move(entry_path));
  }
  return Ok{};
}

// When a step fails, the caller gets the error without the list, although the files removed up to
// then stay removed.
Result<std::vector<path>> prune_artifact_cache(const DownloadPlan& plan) {
  std::vector<path> removed;
  for (const PlannedArtifact& artifact : plan.artifacts) {
    std::optional<path> id_folder = ancestor(artifact.cache_path, 3);
    std::optional<path> version_folder = ancestor(artifact.cache_path, 2);
    if (!id_folder || !version_folder) continue;
    if (!os::stat(*id_folder).ok()) continue;
    auto info = os::lstat(*id_folder);
    if (!info.ok()) return io_error(*id_folder, std::move(info).error());
    if (info->type != os::EntryType::Directory) return not_a_real_folder(*id_folder, *info);
    auto entries = os::list_dir(*id_folder);
    if (!entries.ok()) return io_error(*id_folder, std::move(entries).error());
    for (const os::DirEntry& entry : *entries) {
      path entry_path = *id_folder / os::path_from_utf8(entry.name);
      // The planned version folder is skipped as a whole, so other digests and partial files
      // inside it survive.
      if (same_path_ignoring_ascii_case(entry_path, *version_folder)) continue;
      // A file or link directly in the id folder is passed on too, and comes back as an error that
      // ends the prune.
      VQ_TRY(prune_directory_except(entry_path, artifact.cache_path, removed));
    }
  }
  return removed;
}

}  // namespace vq
