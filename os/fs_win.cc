#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "os/fs.h"
#include "os/fs_fault.h"
#include "os/utf.h"

namespace vq::os {

namespace {

using detail::check_fault;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  IoStatus close() {
    HANDLE h = release();
    if (h != INVALID_HANDLE_VALUE && h != nullptr && !CloseHandle(h)) return last_os_error();
    return Ok{};
  }

 private:
  HANDLE h_;
};

class FindHandle {
 public:
  explicit FindHandle(HANDLE h) : h_(h) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

bool is_link(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

EntryType type_of(DWORD attributes, DWORD tag, bool links) {
  if (links && is_link(attributes, tag)) return EntryType::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryType::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryType::Other;
  return EntryType::File;
}

HANDLE open_meta(const Path& path, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags,
                     nullptr);
}

// Attributes and reparse tag of the entry itself.
struct RawInfo {
  DWORD attributes = 0;
  DWORD tag = 0;
  uint64_t size = 0;
};

IoResult<RawInfo> find_info(const Path& path) {
  WIN32_FIND_DATAW data;
  FindHandle find(FindFirstFileW(path.c_str(), &data));
  if (find.get() == INVALID_HANDLE_VALUE) return last_os_error();
  RawInfo info;
  info.attributes = data.dwFileAttributes;
  info.tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
  info.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return info;
}

IoResult<RawInfo> raw_info(const Path& path, bool follow) {
  Handle h(open_meta(path, follow));
  if (!h.valid()) {
    const DWORD code = GetLastError();
    // Some files in use (the page file) cannot be opened even for their
    // attributes; the directory listing still knows them.
    if (!follow && code == ERROR_SHARING_VIOLATION) return find_info(path);
    return os_error_from_code(static_cast<int>(code));
  }
  BY_HANDLE_FILE_INFORMATION by_handle;
  if (!GetFileInformationByHandle(h.get(), &by_handle)) return last_os_error();
  RawInfo info;
  info.attributes = by_handle.dwFileAttributes;
  info.size = (static_cast<uint64_t>(by_handle.nFileSizeHigh) << 32) | by_handle.nFileSizeLow;
  if (!follow && (info.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    FILE_ATTRIBUTE_TAG_INFO tag_info;
    if (GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag_info, sizeof tag_info)) {
      info.tag = tag_info.ReparseTag;
    } else {
      auto found = find_info(path);
      if (!found.ok()) return std::move(found).error();
      info.tag = found->tag;
    }
  }
  return info;
}

IoResult<FileInfo> stat_raw(const Path& path, bool follow) {
  VQ_TRY_ASSIGN(RawInfo raw, raw_info(path, follow));
  FileInfo info;
  info.type = type_of(raw.attributes, raw.tag, !follow);
  info.size = raw.size;
  info.read_only = (raw.attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return info;
}

IoStatus write_all(HANDLE h, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) return last_os_error();
    if (written == 0) return os_error_from_code(ERROR_WRITE_FAULT);
    p += written;
    size -= written;
  }
  return Ok{};
}

IoStatus write_new(const Path& path, DWORD disposition, std::string_view data, bool sync) {
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return last_os_error();
  VQ_TRY(write_all(h.get(), data.data(), data.size()));
  if (sync && !FlushFileBuffers(h.get())) return last_os_error();
  return h.close();
}

IoStatus create_dir_all_raw(const Path& path) {
  if (path.empty()) return Ok{};
  auto info = stat_raw(path, true);
  if (info.ok() && info->type == EntryType::Directory) return Ok{};
  const Path parent = path.parent_path();
  if (!parent.empty() && parent != path) VQ_TRY(create_dir_all_raw(parent));
  if (CreateDirectoryW(path.c_str(), nullptr)) return Ok{};
  const IoError error = last_os_error();
  auto again = stat_raw(path, true);
  if (again.ok() && again->type == EntryType::Directory) return Ok{};
  return error;
}

void clear_read_only(const Path& path, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return;
  constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
  const DWORD kept = attributes & kSettable;
  SetFileAttributesW(path.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
}

// Removes one entry that is not a folder to descend into: a file, or a link
// (a folder link is removed as a folder, never through its target).
IoStatus remove_leaf(const Path& path, DWORD attributes) {
  const bool dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (auto fault = check_fault(dir ? FsOp::RemoveDir : FsOp::RemoveFile, path)) return *fault;
  clear_read_only(path, attributes);
  const BOOL done = dir ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  if (!done) return last_os_error();
  return Ok{};
}

IoStatus remove_tree_raw(const Path& path, DWORD attributes, DWORD tag) {
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || is_link(attributes, tag)) {
    return remove_leaf(path, attributes);
  }
  clear_read_only(path, attributes);
  struct Child {
    Path path;
    DWORD attributes;
    DWORD tag;
  };
  std::vector<Child> children;
  {
    WIN32_FIND_DATAW data;
    FindHandle find(FindFirstFileExW((path / L"*").c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, 0));
    if (find.get() == INVALID_HANDLE_VALUE) return last_os_error();
    do {
      const std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const DWORD child_tag =
          (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
      children.push_back(Child{path / data.cFileName, data.dwFileAttributes, child_tag});
    } while (FindNextFileW(find.get(), &data));
    if (GetLastError() != ERROR_NO_MORE_FILES) return last_os_error();
  }
  // In name order, so that a failure always leaves the same entries behind.
  std::sort(children.begin(), children.end(),
            [](const Child& a, const Child& b) { return a.path.native() < b.path.native(); });
  for (const Child& child : children) {
    VQ_TRY(remove_tree_raw(child.path, child.attributes, child.tag));
  }
  if (auto fault = check_fault(FsOp::RemoveDir, path)) return *fault;
  if (!RemoveDirectoryW(path.c_str())) return last_os_error();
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
  auto info = raw_info(path, false);
  if (info.ok()) return true;
  if (info.error().kind == IoKind::NotFound) return false;
  return std::move(info).error();
}

IoResult<std::string> read_file(const Path& path) {
  if (auto fault = check_fault(FsOp::ReadFile, path)) return *fault;
  Handle h(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return last_os_error();
  std::string data;
  LARGE_INTEGER size;
  if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0) {
    data.reserve(static_cast<size_t>(size.QuadPart));
  }
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      return last_os_error();
    }
    if (n == 0) break;
    data.append(buffer, n);
  }
  return data;
}

IoStatus write_file(const Path& path, std::string_view data) {
  if (auto fault = check_fault(FsOp::WriteFile, path)) return *fault;
  return write_new(path, CREATE_ALWAYS, data, false);
}

IoStatus write_file_replacing(const Path& path, std::string_view data) {
  if (auto fault = check_fault(FsOp::WriteFile, path)) return *fault;
  const Path parent = path.parent_path();
  const std::wstring prefix =
      L"." + path.filename().native() + L".tmp-" + std::to_wstring(GetCurrentProcessId());
  for (int attempt = 0;; ++attempt) {
    const Path temp = parent / (prefix + L"-" + std::to_wstring(g_temp_counter.fetch_add(1)));
    auto written = write_new(temp, CREATE_NEW, data, true);
    if (!written.ok()) {
      const bool clash = written.error().kind == IoKind::AlreadyExists;
      if (!clash) DeleteFileW(temp.c_str());
      if (clash && attempt < 100) continue;
      return std::move(written).error();
    }
    if (!MoveFileExW(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const IoError error = last_os_error();
      DeleteFileW(temp.c_str());
      return error;
    }
    return Ok{};
  }
}

IoStatus create_file_exclusive(const Path& path, std::string_view data) {
  if (auto fault = check_fault(FsOp::WriteFile, path)) return *fault;
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return last_os_error();
  auto written = write_all(h.get(), data.data(), data.size());
  if (written.ok()) written = h.close();
  if (!written.ok()) {
    // A half-written file would make every retry fail as "already exists".
    (void)h.close();
    DeleteFileW(path.c_str());
  }
  return written;
}

IoStatus create_dir(const Path& path) {
  if (auto fault = check_fault(FsOp::CreateDir, path)) return *fault;
  if (!CreateDirectoryW(path.c_str(), nullptr)) return last_os_error();
  return Ok{};
}

IoStatus create_dir_all(const Path& path) {
  if (auto fault = check_fault(FsOp::CreateDir, path)) return *fault;
  return create_dir_all_raw(path);
}

IoResult<std::vector<DirEntry>> list_dir(const Path& path) {
  if (auto fault = check_fault(FsOp::ListDir, path)) return *fault;
  WIN32_FIND_DATAW data;
  FindHandle find(FindFirstFileExW((path / L"*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0));
  if (find.get() == INVALID_HANDLE_VALUE) return last_os_error();
  std::vector<DirEntry> entries;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    auto utf8 = wide_to_utf8(name);
    if (!utf8) {
      return make_io_error(IoKind::InvalidData,
                           "file name is not valid Unicode: " + wide_to_utf8_lossy(name));
    }
    const DWORD tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
    entries.push_back(DirEntry{std::move(*utf8), type_of(data.dwFileAttributes, tag, true)});
  } while (FindNextFileW(find.get(), &data));
  if (GetLastError() != ERROR_NO_MORE_FILES) return last_os_error();
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

IoStatus rename(const Path& from, const Path& to) {
  if (auto fault = check_fault(FsOp::Rename, from, to)) return *fault;
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return last_os_error();
  return Ok{};
}

IoStatus rename_no_replace(const Path& from, const Path& to) {
  if (auto fault = check_fault(FsOp::Rename, from, to)) return *fault;
  if (!MoveFileExW(from.c_str(), to.c_str(), 0)) return last_os_error();
  return Ok{};
}

IoStatus copy_file(const Path& from, const Path& to) {
  if (auto fault = check_fault(FsOp::Copy, from, to)) return *fault;
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) return last_os_error();
  return Ok{};
}

IoStatus remove_file(const Path& path) {
  if (auto fault = check_fault(FsOp::RemoveFile, path)) return *fault;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // A folder link is removed as a folder; the target is untouched.
    if (!RemoveDirectoryW(path.c_str())) return last_os_error();
    return Ok{};
  }
  if (!DeleteFileW(path.c_str())) return last_os_error();
  return Ok{};
}

IoStatus remove_dir(const Path& path) {
  if (auto fault = check_fault(FsOp::RemoveDir, path)) return *fault;
  if (!RemoveDirectoryW(path.c_str())) return last_os_error();
  return Ok{};
}

IoStatus remove_tree(const Path& path) {
  VQ_TRY_ASSIGN(RawInfo info, raw_info(path, false));
  return remove_tree_raw(path, info.attributes, info.tag);
}

IoResult<bool> same_entity(const Path& a, const Path& b) {
  if (auto fault = check_fault(FsOp::Stat, a, b)) return *fault;
  BY_HANDLE_FILE_INFORMATION ia, ib;
  {
    Handle h(open_meta(a, true));
    if (!h.valid() || !GetFileInformationByHandle(h.get(), &ia)) return last_os_error();
  }
  {
    Handle h(open_meta(b, true));
    if (!h.valid() || !GetFileInformationByHandle(h.get(), &ib)) return last_os_error();
  }
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

IoStatus create_symlink(const Path& target, const Path& link, bool directory) {
  constexpr DWORD kAllowUnprivileged = 0x2;  // developer mode, Windows 10 1703+
  const DWORD flags = directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags | kAllowUnprivileged)) {
    // Older systems refuse the unknown flag.
    if (GetLastError() != ERROR_INVALID_PARAMETER) return last_os_error();
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return last_os_error();
  }
  // Some emulations of the API report success without making anything.
  auto made = raw_info(link, false);
  if (!made.ok() || !is_link(made->attributes, made->tag)) {
    return make_io_error(IoKind::Other, "the system reported a symbolic link it did not create");
  }
  return Ok{};
}

IoStatus create_junction(const Path& target, const Path& link) {
  // The absolute target, with backslashes, as the mount-point data needs it.
  const std::wstring target_text = target.native();
  const DWORD needed = GetFullPathNameW(target_text.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return last_os_error();
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(target_text.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return last_os_error();
  full.resize(length);
  std::replace(full.begin(), full.end(), L'/', L'\\');
  const std::wstring substitute = L"\\??\\" + full;

  // Layout of the mount-point reparse data: tag, data length, reserved,
  // then the offsets and lengths (bytes) of the two names, then the names,
  // each followed by a terminating NUL that the lengths do not count.
  const size_t substitute_bytes = substitute.size() * sizeof(wchar_t);
  const size_t print_bytes = full.size() * sizeof(wchar_t);
  const size_t path_bytes = substitute_bytes + sizeof(wchar_t) + print_bytes + sizeof(wchar_t);
  const size_t data_length = 4 * sizeof(WORD) + path_bytes;
  if (8 + data_length > 16 * 1024) return os_error_from_code(ERROR_FILENAME_EXCED_RANGE);
  std::vector<unsigned char> buffer(8 + data_length, 0);
  const auto put32 = [&](size_t at, DWORD v) { std::memcpy(buffer.data() + at, &v, 4); };
  const auto put16 = [&](size_t at, size_t v) {
    const WORD w = static_cast<WORD>(v);
    std::memcpy(buffer.data() + at, &w, 2);
  };
  put32(0, IO_REPARSE_TAG_MOUNT_POINT);
  put16(4, data_length);
  put16(6, 0);
  put16(8, 0);                                    // substitute name offset
  put16(10, substitute_bytes);                    // substitute name length
  put16(12, substitute_bytes + sizeof(wchar_t));  // print name offset
  put16(14, print_bytes);                         // print name length
  std::memcpy(buffer.data() + 16, substitute.data(), substitute_bytes);
  std::memcpy(buffer.data() + 16 + substitute_bytes + sizeof(wchar_t), full.data(), print_bytes);

  if (!CreateDirectoryW(link.c_str(), nullptr)) return last_os_error();
  IoError error;
  {
    Handle h(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.valid()) {
      DWORD returned = 0;
      if (DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                          static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr)) {
        return Ok{};
      }
    }
    error = last_os_error();
  }
  RemoveDirectoryW(link.c_str());
  return error;
}

// ---- File ----

namespace {
HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

IoResult<File> File::open(const Path& path, Mode mode) {
  if (auto fault = check_fault(FsOp::Open, path)) return *fault;
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case Mode::Read:
      break;
    case Mode::WriteTruncate:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case Mode::Append:
      access = GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
  }
  Handle h(CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr));
  if (!h.valid()) return last_os_error();
  if (mode == Mode::Append) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(h.get(), zero, nullptr, FILE_END)) return last_os_error();
  }
  File file;
  file.path_ = path;
  file.handle_ = reinterpret_cast<intptr_t>(h.release());
  file.mode_ = mode;
  return file;
}

File::File(File&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), mode_(other.mode_) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    mode_ = other.mode_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
}

IoResult<size_t> File::read(void* buffer, size_t size) {
  if (auto fault = check_fault(FsOp::ReadFile, path_)) return *fault;
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!ReadFile(as_handle(handle_), buffer, chunk, &n, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return size_t{0};
    return last_os_error();
  }
  return static_cast<size_t>(n);
}

IoStatus File::read_at(uint64_t offset, void* buffer, size_t size) {
  if (auto fault = check_fault(FsOp::ReadFile, path_)) return *fault;
  char* p = static_cast<char*>(buffer);
  while (size > 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!ReadFile(as_handle(handle_), p, chunk, &n, &at)) {
      if (GetLastError() != ERROR_HANDLE_EOF) return last_os_error();
      n = 0;
    }
    if (n == 0) return make_io_error(IoKind::InvalidData, "failed to fill whole buffer");
    p += n;
    size -= n;
    offset += n;
  }
  return Ok{};
}

IoStatus File::write(const void* data, size_t size) {
  if (auto fault = check_fault(FsOp::Write, path_)) return *fault;
  return write_all(as_handle(handle_), data, size);
}

IoResult<uint64_t> File::size() {
  if (auto fault = check_fault(FsOp::Stat, path_)) return *fault;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(as_handle(handle_), &size)) return last_os_error();
  return static_cast<uint64_t>(size.QuadPart);
}

IoStatus File::flush() {
  if (mode_ == Mode::Read) return Ok{};
  if (!FlushFileBuffers(as_handle(handle_))) return last_os_error();
  return Ok{};
}

}  // namespace vq::os
