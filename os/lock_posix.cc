#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "os/lock.h"

namespace vq::os {

namespace {

// A folder whose lock a thread of this process holds. flock belongs to an
// open folder, so a second open of the same folder in the same thread would
// wait for its own lock for ever; instead the thread takes it again at once,
// as a Windows mutex is taken again by the thread that owns it. Every
// handle of one holder shares `fd`'s open folder, whose lock ends only when
// the last of them is closed, in whatever order they are dropped.
struct HeldFolder {
  dev_t device;
  ino_t inode;
  std::thread::id owner;
  int fd;  // kept open while `count` handles are out
  size_t count;
};

std::mutex& held_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<HeldFolder>& held_folders() {
  static std::vector<HeldFolder> held;
  return held;
}

std::vector<HeldFolder>::iterator find_held(const struct stat& st) {
  auto& held = held_folders();
  return std::find_if(held.begin(), held.end(), [&](const HeldFolder& entry) {
    return entry.device == st.st_dev && entry.inode == st.st_ino;
  });
}

// A new handle on the open folder of `fd`.
IoResult<int> duplicate(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return last_os_error();
  return copy;
}

// The open folder with the lock on it; none when `wait` is false and
// another holder has it.
IoResult<std::optional<int>> lock_folder(const Path& folder, bool wait) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_os_error();
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    IoError error = last_os_error();
    ::close(fd);
    return error;
  }
  {
    std::lock_guard<std::mutex> guard(held_mutex());
    auto entry = find_held(st);
    if (entry != held_folders().end() && entry->owner == std::this_thread::get_id()) {
      ::close(fd);
      VQ_TRY_ASSIGN(const int again, duplicate(entry->fd));
      ++entry->count;
      return std::optional<int>(again);
    }
  }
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
  auto kept = duplicate(fd);
  if (!kept.ok()) {
    ::close(fd);
    return std::move(kept).error();
  }
  std::lock_guard<std::mutex> guard(held_mutex());
  held_folders().push_back(HeldFolder{st.st_dev, st.st_ino, std::this_thread::get_id(), *kept, 1});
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
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  std::lock_guard<std::mutex> guard(held_mutex());
  ::close(fd);
  if (!known) return;
  auto entry = find_held(st);
  if (entry == held_folders().end() || --entry->count > 0) return;
  ::close(entry->fd);
  held_folders().erase(entry);
}

}  // namespace vq::os
