#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "os/lock.h"

namespace vq::os {

IoResult<FolderLock> FolderLock::acquire(const Path& folder) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_os_error();
  // flock belongs to the open folder: it ends with the descriptor, which the
  // system closes when the process dies.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    IoError error = last_os_error();
    ::close(fd);
    return error;
  }
  FolderLock lock;
  lock.handle_ = fd;
  return lock;
}

void FolderLock::release() {
  if (handle_ < 0) return;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace vq::os
