#include "core/install/staging_recovery.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/install/game_layout.h"
#include "core/install/mod_folder_name.h"
#include "core/install/mods_txt.h"
#include "core/install/staging.h"
#include "os/fs.h"
#include "os/lock.h"
#include "os/utf.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

// What a dead leaf's folder of moved mods stands for.
enum class MovedBy { Replace, Uninstall };

bool list_names_folder(const std::vector<ModsTxtEntry>& entries, std::string_view folder) {
  for (const ModsTxtEntry& entry : entries) {
    if (mods_txt_folder_matches(entry.folder, folder)) return true;
  }
  return false;
}

// What a run puts in `moved`: at most the one folder it moved, under its
// own name. Anything else (a file there, or more than one entry) is the
// moved mod folder itself, as earlier versions left it, whose name is lost:
// such a leaf is the player's to look at and is never deleted.
bool holds_named_folders_only(const std::vector<os::DirEntry>& entries) {
  if (entries.size() > 1) return false;
  for (const os::DirEntry& entry : entries) {
    if (entry.type != os::EntryType::Directory && entry.type != os::EntryType::Link) return false;
  }
  return true;
}

// Moves each folder of `moved` back to its place in Mods when that place is
// empty (and, for an uninstall, the list still names it). Sets `keep_leaf`
// when `moved` is not in the form a run leaves, or when its folder's place
// is taken by something that is not a mod.
Status restore_moved_folders(const GameLayout& layout, const fs::path& moved, MovedBy by,
                             bool& keep_leaf) {
  auto info = os::lstat(moved);
  if (!info.ok() && info.error().kind == os::IoKind::NotFound) return Ok{};
  if (!info.ok()) return io_error(moved, std::move(info).error());
  if (info->type != os::EntryType::Directory) return Ok{};
  auto listed = os::list_dir(moved, os::InvalidNames::Skip);
  if (!listed.ok() && listed.error().kind == os::IoKind::NotFound) return Ok{};
  if (!listed.ok()) return io_error(moved, std::move(listed).error());
  if (!holds_named_folders_only(*listed)) {
    keep_leaf = true;
    return Ok{};
  }

  std::optional<std::vector<ModsTxtEntry>> list;
  for (const os::DirEntry& entry : *listed) {
    // Only what an install or uninstall put there: a mod folder, or a
    // linked one, moved under its own name.
    if (entry.type != os::EntryType::Directory && entry.type != os::EntryType::Link) continue;
    auto place = mod_folder_path(layout.mods_dir, entry.name);
    if (!place.ok()) continue;
    VQ_TRY_ASSIGN(const bool taken, path_exists(*place));
    if (taken) {
      // A mod there now (the new one of a replace that got through) has
      // superseded the moved folder. Anything else came from elsewhere and
      // is no reason to drop what may be the player's only copy.
      if (!os::is_file(*place / "manifest.json")) keep_leaf = true;
      continue;
    }
    if (by == MovedBy::Uninstall) {
      if (!list) {
        VQ_TRY_ASSIGN(list, read_mods_txt_file(layout.mods_txt));
      }
      if (!list_names_folder(*list, entry.name)) continue;
    }
    const fs::path folder = moved / os::path_from_utf8(entry.name);
    auto restored = os::rename_no_replace(folder, *place);
    if (!restored.ok()) return io_error(folder, std::move(restored).error());
  }
  return Ok{};
}

Status recover_dead_leaf(const GameLayout& layout, const fs::path& leaf) {
  bool keep_leaf = false;
  VQ_TRY(restore_moved_folders(layout, leaf / fs::path(std::string(kStagingBackupName)),
                               MovedBy::Replace, keep_leaf));
  VQ_TRY(restore_moved_folders(layout, leaf / fs::path(std::string(kStagingRemovedName)),
                               MovedBy::Uninstall, keep_leaf));
  if (keep_leaf) return Ok{};
  // Nothing in the leaf is needed any more; a deletion that fails now is
  // tried again by the next run.
  (void)remove_path_if_exists(leaf);
  return Ok{};
}

}  // namespace

Status recover_interrupted_mod_changes(const fs::path& game_root) {
  VQ_TRY_ASSIGN(const GameLayout layout, resolve_default_game_layout(game_root));
  return recover_interrupted_mod_changes(layout);
}

Status recover_interrupted_mod_changes(const GameLayout& layout) {
  const fs::path staging_root = layout.mods_dir / fs::path(std::string(kModStagingRootName));
  auto root_info = os::lstat(staging_root);
  if (!root_info.ok() && root_info.error().kind == os::IoKind::NotFound) return Ok{};
  if (!root_info.ok()) return io_error(staging_root, std::move(root_info).error());
  // A link there is no staging root of ours; the installs refuse it.
  if (root_info->type != os::EntryType::Directory) return Ok{};

  // New leaves are made and locked under this lock: none is seen unlocked.
  auto mods_lock = os::FolderLock::acquire(layout.mods_dir);
  if (!mods_lock.ok()) return io_error(layout.mods_dir, std::move(mods_lock).error());
  auto listed = os::list_dir(staging_root, os::InvalidNames::Skip);
  // An uninstall removes the staging root it made once it is empty again,
  // and a leaf goes with its run: a folder deleted while it is looked at
  // (the listing says so, whatever the system answered) is one that is gone.
  if (!listed.ok() && listed.error().kind == os::IoKind::NotFound) return Ok{};
  if (!listed.ok()) return io_error(staging_root, std::move(listed).error());
  for (const os::DirEntry& entry : *listed) {
    if (entry.type != os::EntryType::Directory || !is_staging_leaf_name(entry.name)) continue;
    const fs::path leaf = staging_root / os::path_from_utf8(entry.name);
    // A leaf that cannot be asked (being deleted by its own run, say) is
    // not judged now.
    auto lock = os::FolderLock::try_acquire(leaf);
    if (!lock.ok() || !lock->has_value()) continue;
    VQ_TRY(recover_dead_leaf(layout, leaf));
  }
  return Ok{};
}

}  // namespace vq
