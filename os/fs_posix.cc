/*
 * Implements on POSIX calls the primitives that fs.cc builds its flows on, and beside them the
 * removal of a whole tree and the creation of links and FIFOs. The primitives leave the fault hook
 * to their callers in fs.cc; the tree removal has no such caller and asks the hook itself before
 * it deletes an entry. Errors come from errno, so they are taken before any clean-up call can
 * overwrite it. Descriptors and folder streams sit in small owning classes, which lets the early
 * returns close them.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "os/fs.h"
#include "os/fs_fault.h"
#include "os/fs_native.h"
#include "os/utf.h"

namespace vq::os {

namespace {

using detail::check_fault;

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  // A copy would close the same number twice, and by then the number may belong to another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor to the caller; the destructor then finds -1 and closes nothing.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports the failure (a deferred write error shows here).
  IoStatus close() { return native::close_file(release()); }

 private:
  int fd_;
};

// Closes a folder stream when it goes out of scope.
class Dir {
 public:
  // Takes over the stream, and with it the descriptor the stream was made from.
  explicit Dir(DIR* dir) : dir_(dir) {}
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// Opens relative to `dir_fd` and tries again when a signal interrupts the call. O_CLOEXEC keeps
// the descriptor from passing to programs started later. `mode` counts only together with O_CREAT.
int open_retry(int dir_fd, const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dir_fd, path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int fd_of(native::Handle handle) { return static_cast<int>(handle); }

// Calls `visit(entry)` for each entry of `dir` but "." and "..", until it
// fails; the error of a failed read is taken before the stream is closed.
template <class Visit>
IoStatus for_each_entry(DIR* dir, Visit&& visit) {
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on each round because `visit` may have left a value there.
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return last_os_error();
      return Ok{};
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    VQ_TRY(visit(*entry));
  }
}

EntryType type_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Link;
  return EntryType::Other;
}

// One write bit for anybody is enough to clear `read_only`: mode 0444 is read-only, 0464 is not.
// It does not tell whether this process may write.
FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.type = type_of(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return info;
}

// Removes `name` inside the folder `dir_fd` (AT_FDCWD with a whole path for
// the top of the tree) and, for a folder, everything below it, never
// following a link: each entry is looked at with AT_SYMLINK_NOFOLLOW and
// folders are opened with O_NOFOLLOW. `shown` is its path for the hook.
// Below the top, an entry that vanished meanwhile is not an error.
IoStatus remove_entry(int dir_fd, const char* name, const Path& shown, bool top) {
  struct stat st;
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (!top && errno == ENOENT) return Ok{};
    return last_os_error();
  }
  // A link to a folder lands here too, since the metadata is that of the link, and is unlinked
  // without touching its target.
  if (!S_ISDIR(st.st_mode)) {
    if (auto fault = check_fault(FsOp::RemoveFile, shown)) return *fault;
    if (::unlinkat(dir_fd, name, 0) != 0 && (top || errno != ENOENT)) return last_os_error();
    return Ok{};
  }
  // A folder without write or search permission cannot be emptied; give
  // the owner those rights first (fails harmlessly if not ours).
  if ((st.st_mode & S_IRWXU) != S_IRWXU) {
    ::fchmodat(dir_fd, name, (st.st_mode & 07777) | S_IRWXU, 0);
  }
  {
    // If a link has taken the folder's place since the look above, this open fails instead of
    // entering it.
    Fd sub(open_retry(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (sub.get() < 0) return last_os_error();
    std::vector<std::string> names;
    {
      // The stream takes over the descriptor it is given and closes it, while `sub` is still
      // needed to reach the children. So the stream gets a duplicate.
      const int list_fd = ::dup(sub.get());
      if (list_fd < 0) return last_os_error();
      Dir dir(::fdopendir(list_fd));
      if (dir.get() == nullptr) {
        // Without a stream the duplicate is still ours to close, and closing could change errno,
        // so the error is kept first.
        const IoError error = last_os_error();
        ::close(list_fd);
        return error;
      }
      // The names are copied and the stream closed before anything is deleted, so the listing is
      // not changed while it is read. It also leaves one open descriptor per level during the
      // recursion, not two.
      VQ_TRY(for_each_entry(dir.get(), [&](const struct dirent& entry) -> IoStatus {
        names.emplace_back(entry.d_name);
        return Ok{};
      }));
    }
    // In name order, so that a failure always leaves the same entries behind.
    std::sort(names.begin(), names.end());
    for (const std::string& child : names) {
      // Children go before their folder: for t with files a and b the hook sees RemoveFile t/a,
      // RemoveFile t/b, then RemoveDir t.
      VQ_TRY(remove_entry(sub.get(), child.c_str(), shown / child, false));
    }
    VQ_TRY(sub.close());
  }
  // By now the folder has been emptied, so a fault injected here leaves the empty folder behind.
  if (auto fault = check_fault(FsOp::RemoveDir, shown)) return *fault;
  if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0) return last_os_error();
  return Ok{};
}

// Opens for reading without blocking on a FIFO and without taking a
// terminal as the controlling one, then keeps the descriptor only for a
// regular file, in blocking mode again.
IoResult<native::Handle> open_regular_file(const Path& path) {
  Fd fd(open_retry(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return last_os_error();
  struct stat st;
  // Asks about the open descriptor, not the path, so the answer holds for the very file that will
  // be read.
  if (::fstat(fd.get(), &st) != 0) return last_os_error();
  // A read-only open succeeds on a folder; this gives the error that reading it would give.
  if (S_ISDIR(st.st_mode)) return os_error_from_code(EISDIR);
  if (!S_ISREG(st.st_mode)) return native::not_a_regular_file();
  // Only O_NONBLOCK is taken out; the other status flags are written back as they were.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_os_error();
  // Without the release, `fd` would close the descriptor that the caller is about to use.
  return native::Handle{fd.release()};
}

}  // namespace

namespace native {

IoResult<Handle> open_file(const Path& path, Open how) {
  int flags = O_RDONLY;
  switch (how) {
    case Open::ReadRegular:
    case Open::ReadDenyWrite:
      // Both modes open alike here; for ReadDenyWrite, File::open also records the file's stamp.
      return open_regular_file(path);
    case Open::Read:
      flags = O_RDONLY;
      break;
    case Open::WriteTruncate:
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Open::Append:
      flags = O_WRONLY | O_CREAT | O_APPEND;
      break;
    case Open::CreateNew:
      // O_EXCL also refuses a dangling link. write_file_replacing counts on the resulting
      // AlreadyExists to move on to its next temporary name.
      flags = O_WRONLY | O_CREAT | O_EXCL;
      break;
  }
  const int fd = open_retry(AT_FDCWD, path.c_str(), flags, 0666);
  if (fd < 0) return last_os_error();
  return Handle{fd};
}

IoStatus close_file(Handle handle) {
  // No handle counts as closed. An interrupted close is not repeated: Linux has released the
  // number by then, and another thread may already have been given it.
  if (handle >= 0 && ::close(fd_of(handle)) != 0 && errno != EINTR) return last_os_error();
  return Ok{};
}

IoResult<size_t> read_some(Handle handle, void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_of(handle), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return last_os_error();
  }
}

IoResult<size_t> read_some_at(Handle handle, uint64_t offset, void* buffer, size_t size) {
  for (;;) {
    // pread leaves the file position alone, so reads at an offset do not disturb sequential ones.
    const ssize_t n = ::pread(fd_of(handle), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return last_os_error();
  }
}

// write may take less than it was given: if 4 of 10 bytes go out, the next round starts at byte 4
// with 6 left. With size 0 no call is made.
IoStatus write_all(Handle handle, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_of(handle), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    // Without this, a write that makes no progress would repeat forever.
    if (n == 0) return os_error_from_code(EIO);
    p += n;
    size -= static_cast<size_t>(n);
  }
  return Ok{};
}

IoResult<uint64_t> file_size(Handle handle) {
  struct stat st;
  if (::fstat(fd_of(handle), &st) != 0) return last_os_error();
  return static_cast<uint64_t>(st.st_size);
}

IoResult<FileStamp> file_stamp(Handle handle) {
  struct stat st;
  if (::fstat(fd_of(handle), &st) != 0) return last_os_error();
  const auto nanos = [](const struct timespec& t) {
    // The seconds are widened before multiplying, so the product is computed in 64 bits: 2 s and 5
    // ns give 2000000005.
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  return FileStamp{static_cast<uint64_t>(st.st_size), nanos(st.st_mtim), nanos(st.st_ctim)};
}

IoStatus sync_file(Handle handle) {
  if (::fsync(fd_of(handle)) != 0) return last_os_error();
  return Ok{};
}

IoResult<FileInfo> stat(const Path& path, bool follow) {
  struct stat st;
  // The leading "::" picks the system call; a plain `stat` would name this function. For a
  // dangling link, following fails with "not found" while lstat describes the link.
  const int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return last_os_error();
  return info_of(st);
}

IoStatus create_dir(const Path& path) {
  // Fails when something is already there, even a folder; create_dir_all_raw then looks again to
  // see whether it is one.
  if (::mkdir(path.c_str(), 0777) != 0) return last_os_error();
  return Ok{};
}

IoResult<std::vector<DirEntry>> list_dir(const Path& path, InvalidNames invalid) {
  Dir dir(::opendir(path.c_str()));
  if (dir.get() == nullptr) return last_os_error();
  std::vector<DirEntry> entries;
  VQ_TRY(for_each_entry(dir.get(), [&](const struct dirent& entry) -> IoStatus {
    const char* name = entry.d_name;
    if (!is_valid_utf8(name)) {
      if (invalid == InvalidNames::Skip) return Ok{};
      return make_io_error(IoKind::InvalidData,
                           "file name is not valid Unicode: " + utf8_lossy(name));
    }
    EntryType type;
    // The type usually comes with the entry, which saves a stat call; some file systems leave it
    // unknown, and then the entry itself is asked.
    switch (entry.d_type) {
      case DT_REG:
        type = EntryType::File;
        break;
      case DT_DIR:
        type = EntryType::Directory;
        break;
      case DT_LNK:
        type = EntryType::Link;
        break;
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(::dirfd(dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          return last_os_error();
        }
        type = type_of(st.st_mode);
        break;
      }
      default:
        type = EntryType::Other;
        break;
    }
    // The name is copied here, because the next readdir may reuse the entry's memory.
    entries.push_back(DirEntry{name, type});
    return Ok{};
  }));
  return entries;
}

IoStatus rename(const Path& from, const Path& to, bool /*write_through*/) {
  // Replaces `to` in one step, so a reader finds the old file or the new one. Both paths must be
  // on the same file system, which is why the replacing write puts its temporary file beside the
  // target.
  if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
  return Ok{};
}

IoStatus rename_no_replace(const Path& from, const Path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Ok{};
  }
  // ENOSYS means the kernel lacks the call, EINVAL that the file system does not know the flag.
  // Other errors, such as EEXIST, are the real answer.
  if (errno != ENOSYS && errno != EINVAL) return last_os_error();
  // The file system cannot rename without replacing: check, then rename.
  struct stat st;
  // lstat, so that a dangling link at `to` counts as present.
  if (::lstat(to.c_str(), &st) == 0) return os_error_from_code(EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
  return Ok{};
}

IoStatus copy_file(const Path& from, const Path& to) {
  Fd in(open_retry(AT_FDCWD, from.c_str(), O_RDONLY));
  if (in.get() < 0) return last_os_error();
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return last_os_error();
  // Checked before `to` is opened, since opening truncates it: a source of the wrong kind leaves
  // the target as it was.
  if (!S_ISREG(st.st_mode)) {
    return make_io_error(IoKind::Other, "the source path is not a regular file");
  }
  // The source's permission bits, less the umask, apply only if `to` is created here; an existing
  // file keeps its own.
  Fd out(open_retry(AT_FDCWD, to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, st.st_mode & 0777));
  if (out.get() < 0) return last_os_error();
  char buffer[65536];
  for (;;) {
    VQ_TRY_ASSIGN(const size_t n, read_some(in.get(), buffer, sizeof buffer));
    if (n == 0) break;
    VQ_TRY(write_all(out.get(), buffer, n));
  }
  // Closed explicitly because the destructor would drop a write error that shows up only at this
  // point.
  return out.close();
}

IoStatus remove_file(const Path& path) {
  if (::unlink(path.c_str()) != 0) return last_os_error();
  return Ok{};
}

IoStatus remove_dir(const Path& path) {
  if (::rmdir(path.c_str()) != 0) return last_os_error();
  return Ok{};
}

// The result is dropped because the callers already have an earlier failure to report.
void discard_file(const Path& path) { ::unlink(path.c_str()); }

IoResult<bool> same_entity(const Path& a, const Path& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0) return last_os_error();
  if (::stat(b.c_str(), &sb) != 0) return last_os_error();
  // File numbers are unique only within one device, so both must match. Two hard links to one file
  // count as the same.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

IoResult<Path> canonical_path(const Path& path) {
  // Given no buffer, realpath allocates the result, which must be freed once it is copied. It
  // fails when a part of the path does not exist.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return last_os_error();
  Path result(resolved);
  ::free(resolved);
  return result;
}

}  // namespace native

// As the top entry, a missing `path` is an error, unlike one that vanishes further down.
IoStatus remove_tree(const Path& path) { return remove_entry(AT_FDCWD, path.c_str(), path, true); }

IoStatus create_symlink(const Path& target, const Path& link, bool /*directory*/) {
  // The target is stored as given and need not exist; a relative one is resolved from the link's
  // folder. POSIX links have no separate folder kind, so the flag is unused.
  if (::symlink(target.c_str(), link.c_str()) != 0) return last_os_error();
  return Ok{};
}

IoStatus create_fifo(const Path& path) {
  if (::mkfifo(path.c_str(), 0666) != 0) return last_os_error();
  return Ok{};
}

}  // namespace vq::os
