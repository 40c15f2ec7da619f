#include "core/install/game_lock.h"

#include <utility>

#include "core/install/staging_recovery.h"
#include "os/fs.h"

namespace vq {

Result<GameChangeLock> lock_game_for_change(const std::filesystem::path& game_root) {
  const std::filesystem::path folder = game_root.empty() ? std::filesystem::path(".") : game_root;
  // The command itself says what is wrong with a root that is no folder.
  if (!os::is_directory(folder)) return GameChangeLock(std::nullopt);
  auto lock = os::FolderLock::acquire(folder);
  if (!lock.ok()) return io_error(game_root, std::move(lock).error());
  GameChangeLock held(std::move(lock).value());
  VQ_TRY(recover_interrupted_mod_changes(game_root));
  return held;
}

}  // namespace vq
