// A lock on a folder across processes: it serializes one read-modify-write
// of a file, or marks a folder as in use by a live run. It lives only in the
// operating system (an advisory lock on an open folder on POSIX, a named
// mutex on Windows), so it leaves nothing on disk and is released by the
// system when its holder ends, however it ends: a crashed run can never
// leave it stale.
#pragma once

#include <cstdint>
#include <optional>

#include "os/fs.h"

namespace vq::os {

class FolderLock {
 public:
  // Waits until no other holder of the lock on `folder` is left, then holds
  // it until dropped. The folder must exist. Every name of one folder (on
  // Windows: letter case, separators, relative forms) takes the same lock.
  // A thread that holds the lock takes it again at once (a command that
  // holds a game's lock may find the game's list in the same folder); the
  // lock is then held until the last of its holders is dropped.
  static IoResult<FolderLock> acquire(const Path& folder);
  // Takes the lock only when no one holds it, without waiting: none while
  // another holder has it. Tells a live holder from one that is gone.
  static IoResult<std::optional<FolderLock>> try_acquire(const Path& folder);

  FolderLock(FolderLock&&) noexcept;
  FolderLock& operator=(FolderLock&&) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  FolderLock() = default;
  void release();
  intptr_t handle_ = -1;
};

}  // namespace vq::os
