// The lock a command holds on a game for as long as it installs or removes
// packages there, so that two such runs on one game take turns: neither
// reads a folder or a file the other is halfway through replacing.
// Changing only mods.txt or a values file (enable, disable, set-mod-config)
// takes the shorter locks of those files instead.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "base/result.h"
#include "core/model/errors.h"
#include "os/lock.h"

namespace vq {

class GameChangeLock;

// Waits for the lock on the game root folder, then recovers what killed
// runs left in the staging leaves (recover_interrupted_mod_changes). A game
// root that is not a folder (yet) has nothing to guard or recover: the lock
// is then empty. A failure to lock is `Io` with the game root.
Result<GameChangeLock> lock_game_for_change(const std::filesystem::path& game_root);

// Held while it lives; only lock_game_for_change makes one. The operations
// that take one by reference run under it and take no lock of their own on
// the game.
class GameChangeLock {
 private:
  friend Result<GameChangeLock> lock_game_for_change(const std::filesystem::path& game_root);
  explicit GameChangeLock(std::optional<os::FolderLock> lock) : lock_(std::move(lock)) {}

  std::optional<os::FolderLock> lock_;
};

}  // namespace vq
