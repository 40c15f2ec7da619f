#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "os/lock.h"

namespace vq::os {

namespace {

// The open folder with the lock on it; none when `wait` is false and
// another holder has it.
IoResult<std::optional<int>> lock_folder(const Path& folder, bool wait) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_os_error();
  // flock belongs to the open folder: it ends with the descriptor, which the
  // system closes when the process dies.
  while (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool held_elsewhere = errno == EWOULDBLOCK;
    IoError error = last_os_error();
    ::close(fd);
    if (held_elsewhere && !wait) return std::optional<int>();
    return error;
  }
  return std::optional<int>(fd);
}

}  // namespace

IoResult<FolderLock> FolderLock::acquire(const Path& folder) {
  VQ_TRY_ASSIGN(const std::optional<int> fd, lock_folder(folder, true));
  FolderLock lock;
  lock.handle_ = *fd;
  return lock;
}

IoResult<std::optional<FolderLock>> FolderLock::try_acquire(const Path& folder) {
  VQ_TRY_ASSIGN(const std::optional<int> fd, lock_folder(folder, false));
  if (!fd) return std::optional<FolderLock>();
  FolderLock lock;
  lock.handle_ = *fd;
  return std::optional<FolderLock>(std::move(lock));
}

void FolderLock::release() {
  if (handle_ < 0) return;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace vq::os
