#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "os/fs.h"
#include "os/fs_fault.h"
#include "os/utf.h"

namespace vq::os {

namespace {

using detail::check_fault;

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports the failure (a deferred write error shows here).
  IoStatus close() {
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return last_os_error();
    return Ok{};
  }

 private:
  int fd_;
};

int open_retry(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

IoStatus write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) return os_error_from_code(EIO);
    p += n;
    size -= static_cast<size_t>(n);
  }
  return Ok{};
}

EntryType type_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Link;
  return EntryType::Other;
}

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.type = type_of(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return info;
}

bool is_not_found(const IoError& e) { return e.kind == IoKind::NotFound; }

IoResult<FileInfo> stat_raw(const Path& path, bool follow) {
  struct stat st;
  const int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return last_os_error();
  return info_of(st);
}

IoStatus write_new(const Path& path, int flags, std::string_view data, bool sync) {
  Fd fd(open_retry(path.c_str(), O_WRONLY | O_CREAT | flags, 0666));
  if (fd.get() < 0) return last_os_error();
  VQ_TRY(write_all(fd.get(), data.data(), data.size()));
  if (sync && ::fsync(fd.get()) != 0) return last_os_error();
  return fd.close();
}

IoStatus create_dir_all_raw(const Path& path) {
  if (path.empty()) return Ok{};
  auto info = stat_raw(path, true);
  if (info.ok() && info->type == EntryType::Directory) return Ok{};
  const Path parent = path.parent_path();
  if (!parent.empty() && parent != path) VQ_TRY(create_dir_all_raw(parent));
  if (::mkdir(path.c_str(), 0777) == 0) return Ok{};
  const IoError error = last_os_error();
  auto again = stat_raw(path, true);
  if (again.ok() && again->type == EntryType::Directory) return Ok{};
  return error;
}

// Removes everything inside the open folder `dir_fd` (named `dir_path`
// for the hook), never following a link: each entry is looked at with
// AT_SYMLINK_NOFOLLOW and folders are opened with O_NOFOLLOW.
IoStatus remove_contents(int dir_fd, const Path& dir_path) {
  const int list_fd = ::dup(dir_fd);
  if (list_fd < 0) return last_os_error();
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    const IoError error = last_os_error();
    ::close(list_fd);
    return error;
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        const IoError error = last_os_error();
        ::closedir(dir);
        return error;
      }
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  // In name order, so that a failure always leaves the same entries behind.
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    const Path child = dir_path / name;
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return last_os_error();
    }
    if (S_ISDIR(st.st_mode)) {
      // A folder without write or search permission cannot be emptied;
      // give the owner those rights first (fails harmlessly if not ours).
      if ((st.st_mode & S_IRWXU) != S_IRWXU) {
        ::fchmodat(dir_fd, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0);
      }
      Fd sub(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() < 0) return last_os_error();
      VQ_TRY(remove_contents(sub.get(), child));
      VQ_TRY(sub.close());
      if (auto fault = check_fault(FsOp::RemoveDir, child)) return *fault;
      if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) return last_os_error();
    } else {
      if (auto fault = check_fault(FsOp::RemoveFile, child)) return *fault;
      if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) return last_os_error();
    }
  }
  return Ok{};
}

std::atomic<unsigned> g_temp_counter{0};

}  // namespace

IoResult<FileInfo> stat(const Path& path) {
  if (auto fault = check_fault(FsOp::Stat, path)) return *fault;
  return stat_raw(path, true);
}

IoResult<FileInfo> lstat(const Path& path) {
  if (auto fault = check_fault(FsOp::Stat, path)) return *fault;
  return stat_raw(path, false);
}

IoResult<bool> exists_no_follow(const Path& path) {
  if (auto fault = check_fault(FsOp::Stat, path)) return *fault;
  auto info = stat_raw(path, false);
  if (info.ok()) return true;
  if (is_not_found(info.error())) return false;
  return std::move(info).error();
}

IoResult<std::string> read_file(const Path& path) {
  if (auto fault = check_fault(FsOp::ReadFile, path)) return *fault;
  Fd fd(open_retry(path.c_str(), O_RDONLY));
  if (fd.get() < 0) return last_os_error();
  std::string data;
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

IoStatus write_file(const Path& path, std::string_view data) {
  if (auto fault = check_fault(FsOp::WriteFile, path)) return *fault;
  return write_new(path, O_TRUNC, data, false);
}

IoStatus write_file_replacing(const Path& path, std::string_view data) {
  if (auto fault = check_fault(FsOp::WriteFile, path)) return *fault;
  const Path parent = path.parent_path();
  const std::string prefix = "." + path.filename().native() + ".tmp-" + std::to_string(::getpid());
  for (int attempt = 0;; ++attempt) {
    const Path temp = parent / (prefix + "-" + std::to_string(g_temp_counter.fetch_add(1)));
    auto written = write_new(temp, O_EXCL, data, true);
    if (!written.ok()) {
      const bool clash = written.error().kind == IoKind::AlreadyExists;
      if (!clash) ::unlink(temp.c_str());
      if (clash && attempt < 100) continue;
      return std::move(written).error();
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      const IoError error = last_os_error();
      ::unlink(temp.c_str());
      return error;
    }
    return Ok{};
  }
}

IoStatus create_file_exclusive(const Path& path, std::string_view data) {
  if (auto fault = check_fault(FsOp::WriteFile, path)) return *fault;
  Fd fd(open_retry(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
  if (fd.get() < 0) return last_os_error();
  auto written = write_all(fd.get(), data.data(), data.size());
  if (written.ok()) written = fd.close();
  if (!written.ok()) {
    // A half-written file would make every retry fail as "already exists".
    (void)fd.close();
    ::unlink(path.c_str());
  }
  return written;
}

IoStatus create_dir(const Path& path) {
  if (auto fault = check_fault(FsOp::CreateDir, path)) return *fault;
  if (::mkdir(path.c_str(), 0777) != 0) return last_os_error();
  return Ok{};
}

IoStatus create_dir_all(const Path& path) {
  if (auto fault = check_fault(FsOp::CreateDir, path)) return *fault;
  return create_dir_all_raw(path);
}

IoResult<std::vector<DirEntry>> list_dir(const Path& path) {
  if (auto fault = check_fault(FsOp::ListDir, path)) return *fault;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return last_os_error();
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        const IoError error = last_os_error();
        ::closedir(dir);
        return error;
      }
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!is_valid_utf8(name)) {
      ::closedir(dir);
      return make_io_error(IoKind::InvalidData,
                           "file name is not valid Unicode: " + utf8_lossy(name));
    }
    EntryType type;
    switch (entry->d_type) {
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
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          const IoError error = last_os_error();
          ::closedir(dir);
          return error;
        }
        type = type_of(st.st_mode);
        break;
      }
      default:
        type = EntryType::Other;
        break;
    }
    entries.push_back(DirEntry{name, type});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

IoStatus rename(const Path& from, const Path& to) {
  if (auto fault = check_fault(FsOp::Rename, from, to)) return *fault;
  if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
  return Ok{};
}

IoStatus rename_no_replace(const Path& from, const Path& to) {
  if (auto fault = check_fault(FsOp::Rename, from, to)) return *fault;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Ok{};
  }
  if (errno != ENOSYS && errno != EINVAL) return last_os_error();
  // The file system cannot rename without replacing: check, then rename.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return os_error_from_code(EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
  return Ok{};
}

IoStatus copy_file(const Path& from, const Path& to) {
  if (auto fault = check_fault(FsOp::Copy, from, to)) return *fault;
  Fd in(open_retry(from.c_str(), O_RDONLY));
  if (in.get() < 0) return last_os_error();
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return last_os_error();
  if (!S_ISREG(st.st_mode)) {
    return make_io_error(IoKind::Other, "the source path is not a regular file");
  }
  Fd out(open_retry(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, st.st_mode & 0777));
  if (out.get() < 0) return last_os_error();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) break;
    VQ_TRY(write_all(out.get(), buffer, static_cast<size_t>(n)));
  }
  return out.close();
}

IoStatus remove_file(const Path& path) {
  if (auto fault = check_fault(FsOp::RemoveFile, path)) return *fault;
  if (::unlink(path.c_str()) != 0) return last_os_error();
  return Ok{};
}

IoStatus remove_dir(const Path& path) {
  if (auto fault = check_fault(FsOp::RemoveDir, path)) return *fault;
  if (::rmdir(path.c_str()) != 0) return last_os_error();
  return Ok{};
}

IoStatus remove_tree(const Path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return last_os_error();
  if (!S_ISDIR(st.st_mode)) {
    if (auto fault = check_fault(FsOp::RemoveFile, path)) return *fault;
    if (::unlink(path.c_str()) != 0) return last_os_error();
    return Ok{};
  }
  if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
  Fd dir(open_retry(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (dir.get() < 0) return last_os_error();
  VQ_TRY(remove_contents(dir.get(), path));
  VQ_TRY(dir.close());
  if (auto fault = check_fault(FsOp::RemoveDir, path)) return *fault;
  if (::rmdir(path.c_str()) != 0) return last_os_error();
  return Ok{};
}

IoResult<bool> same_entity(const Path& a, const Path& b) {
  if (auto fault = check_fault(FsOp::Stat, a, b)) return *fault;
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0) return last_os_error();
  if (::stat(b.c_str(), &sb) != 0) return last_os_error();
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

IoStatus create_symlink(const Path& target, const Path& link, bool /*directory*/) {
  if (::symlink(target.c_str(), link.c_str()) != 0) return last_os_error();
  return Ok{};
}

// ---- File ----

IoResult<File> File::open(const Path& path, Mode mode) {
  if (auto fault = check_fault(FsOp::Open, path)) return *fault;
  int flags = O_RDONLY;
  switch (mode) {
    case Mode::Read:
      flags = O_RDONLY;
      break;
    case Mode::WriteTruncate:
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::Append:
      flags = O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  const int fd = open_retry(path.c_str(), flags, 0666);
  if (fd < 0) return last_os_error();
  File file;
  file.path_ = path;
  file.handle_ = fd;
  file.mode_ = mode;
  return file;
}

File::File(File&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), mode_(other.mode_) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    mode_ = other.mode_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

IoResult<size_t> File::read(void* buffer, size_t size) {
  if (auto fault = check_fault(FsOp::ReadFile, path_)) return *fault;
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return last_os_error();
  }
}

IoStatus File::read_at(uint64_t offset, void* buffer, size_t size) {
  if (auto fault = check_fault(FsOp::ReadFile, path_)) return *fault;
  char* p = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(static_cast<int>(handle_), p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) return make_io_error(IoKind::InvalidData, "failed to fill whole buffer");
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return Ok{};
}

IoStatus File::write(const void* data, size_t size) {
  if (auto fault = check_fault(FsOp::Write, path_)) return *fault;
  return write_all(static_cast<int>(handle_), data, size);
}

IoResult<uint64_t> File::size() {
  if (auto fault = check_fault(FsOp::Stat, path_)) return *fault;
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return last_os_error();
  return static_cast<uint64_t>(st.st_size);
}

IoStatus File::flush() {
  if (mode_ == Mode::Read) return Ok{};
  if (::fsync(static_cast<int>(handle_)) != 0) return last_os_error();
  return Ok{};
}

}  // namespace vq::os
