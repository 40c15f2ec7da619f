#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "os/fs.h"
#include "os/fs_fault.h"
#include "os/fs_native.h"
#include "os/utf.h"
#include "os/win32_path.h"

// The status of the thread's last failed system call, of which its Win32
// error is only a summary (ntdll, since Windows XP).
extern "C" NTSYSAPI LONG NTAPI RtlGetLastNtStatus(void);

namespace vq::os {

namespace {

using detail::check_fault;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a handle when it goes out of scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() {
    if (valid()) CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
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

// The reparse tag of a listed entry (0 when it is no reparse point).
DWORD tag_of(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
}

// Calls `visit(data)` for each entry of the folder `path` but "." and "..",
// until it fails.
template <class Visit>
IoStatus for_each_entry(const Path& path, Visit&& visit) {
  WIN32_FIND_DATAW data;
  FindHandle find(FindFirstFileExW(win32_path(path / L"*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0));
  if (find.get() == INVALID_HANDLE_VALUE) return last_os_error();
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    VQ_TRY(visit(data));
  } while (FindNextFileW(find.get(), &data));
  if (GetLastError() != ERROR_NO_MORE_FILES) return last_os_error();
  return Ok{};
}

HANDLE open_meta(const Path& path, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return CreateFileW(win32_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

// Attributes and reparse tag of the entry itself.
struct RawInfo {
  DWORD attributes = 0;
  DWORD tag = 0;
  uint64_t size = 0;
};

IoResult<RawInfo> find_info(const Path& path) {
  WIN32_FIND_DATAW data;
  FindHandle find(FindFirstFileW(win32_path(path).c_str(), &data));
  if (find.get() == INVALID_HANDLE_VALUE) return last_os_error();
  RawInfo info;
  info.attributes = data.dwFileAttributes;
  info.tag = tag_of(data);
  info.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return info;
}

// A file or folder whose deletion is pending (another program deleted it
// while a handle on it is still open) can no longer be opened, and goes
// once that handle is closed: for whoever asks about it, it is gone. The
// system answers "access denied", which only the status of the failed call
// tells from the real thing.
IoError deletion_pending_error() {
  IoError error = os_error_from_code(ERROR_ACCESS_DENIED);
  error.kind = IoKind::NotFound;
  error.message += " Its deletion is pending.";
  return error;
}

bool deletion_pending(DWORD code) {
  constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);
  return code == ERROR_ACCESS_DENIED && RtlGetLastNtStatus() == kStatusDeletePending;
}

IoResult<RawInfo> raw_info(const Path& path, bool follow) {
  ScopedHandle h(open_meta(path, follow));
  if (!h.valid()) {
    const DWORD code = GetLastError();
    if (deletion_pending(code)) return deletion_pending_error();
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

HANDLE as_handle(native::Handle h) { return reinterpret_cast<HANDLE>(h); }

// Replacing a file that another program holds open without sharing its
// deletion fails as "access denied"; asking for delete access to it tells
// that case (a sharing violation) from a file the user may not replace.
bool held_open_by_another(const Path& path) {
  ScopedHandle h(CreateFileW(win32_path(path).c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return !h.valid() && GetLastError() == ERROR_SHARING_VIOLATION;
}

void clear_read_only(const Path& path, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return;
  constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
  const DWORD kept = attributes & kSettable;
  SetFileAttributesW(win32_path(path).c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
}

// Removes one entry that is not a folder to descend into: a file, or a link
// (a folder link is removed as a folder, never through its target).
IoStatus remove_leaf(const Path& path, DWORD attributes) {
  const bool dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (auto fault = check_fault(dir ? FsOp::RemoveDir : FsOp::RemoveFile, path)) return *fault;
  clear_read_only(path, attributes);
  const BOOL done =
      dir ? RemoveDirectoryW(win32_path(path).c_str()) : DeleteFileW(win32_path(path).c_str());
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
  VQ_TRY(for_each_entry(path, [&](const WIN32_FIND_DATAW& data) -> IoStatus {
    children.push_back(Child{path / data.cFileName, data.dwFileAttributes, tag_of(data)});
    return Ok{};
  }));
  // In name order, so that a failure always leaves the same entries behind.
  std::sort(children.begin(), children.end(),
            [](const Child& a, const Child& b) { return a.path.native() < b.path.native(); });
  for (const Child& child : children) {
    VQ_TRY(remove_tree_raw(child.path, child.attributes, child.tag));
  }
  if (auto fault = check_fault(FsOp::RemoveDir, path)) return *fault;
  if (!RemoveDirectoryW(win32_path(path).c_str())) return last_os_error();
  return Ok{};
}

}  // namespace

namespace native {

IoResult<Handle> open_file(const Path& path, Open how) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD share = kShareAll;
  switch (how) {
    case Open::Read:
    case Open::ReadRegular:
      break;
    case Open::ReadDenyWrite:
      share = FILE_SHARE_READ;
      break;
    case Open::WriteTruncate:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case Open::Append:
      access = GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case Open::CreateNew:
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
  }
  ScopedHandle h(CreateFileW(win32_path(path).c_str(), access, share, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return last_os_error();
  // A console, a pipe or another device: its reads can wait for input that
  // never comes. (A folder cannot be opened here at all.)
  const bool regular_only = how == Open::ReadRegular || how == Open::ReadDenyWrite;
  if (regular_only && GetFileType(h.get()) != FILE_TYPE_DISK) {
    return not_a_regular_file();
  }
  if (how == Open::Append) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(h.get(), zero, nullptr, FILE_END)) return last_os_error();
  }
  return reinterpret_cast<Handle>(h.release());
}

IoStatus close_file(Handle handle) {
  if (!CloseHandle(as_handle(handle))) return last_os_error();
  return Ok{};
}

IoResult<size_t> read_some(Handle handle, void* buffer, size_t size) {
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!ReadFile(as_handle(handle), buffer, chunk, &n, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return size_t{0};
    return last_os_error();
  }
  return static_cast<size_t>(n);
}

IoResult<size_t> read_some_at(Handle handle, uint64_t offset, void* buffer, size_t size) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!ReadFile(as_handle(handle), buffer, chunk, &n, &at)) {
    if (GetLastError() != ERROR_HANDLE_EOF) return last_os_error();
    n = 0;
  }
  return static_cast<size_t>(n);
}

IoStatus write_all(Handle handle, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(as_handle(handle), p, chunk, &written, nullptr)) return last_os_error();
    if (written == 0) return os_error_from_code(ERROR_WRITE_FAULT);
    p += written;
    size -= written;
  }
  return Ok{};
}

IoResult<uint64_t> file_size(Handle handle) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(as_handle(handle), &size)) return last_os_error();
  return static_cast<uint64_t>(size.QuadPart);
}

IoResult<FileStamp> file_stamp(Handle handle) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(as_handle(handle), FileBasicInfo, &basic, sizeof basic)) {
    return last_os_error();
  }
  VQ_TRY_ASSIGN(const uint64_t size, file_size(handle));
  return FileStamp{size, basic.LastWriteTime.QuadPart, basic.ChangeTime.QuadPart};
}

IoStatus sync_file(Handle handle) {
  if (!FlushFileBuffers(as_handle(handle))) return last_os_error();
  return Ok{};
}

IoResult<FileInfo> stat(const Path& path, bool follow) {
  VQ_TRY_ASSIGN(RawInfo raw, raw_info(path, follow));
  FileInfo info;
  info.type = type_of(raw.attributes, raw.tag, !follow);
  info.size = raw.size;
  info.read_only = (raw.attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return info;
}

IoStatus create_dir(const Path& path) {
  if (!CreateDirectoryW(win32_path(path).c_str(), nullptr)) return last_os_error();
  return Ok{};
}

IoResult<std::vector<DirEntry>> list_dir(const Path& path, InvalidNames invalid) {
  std::vector<DirEntry> entries;
  VQ_TRY(for_each_entry(path, [&](const WIN32_FIND_DATAW& data) -> IoStatus {
    const std::wstring_view name = data.cFileName;
    auto utf8 = wide_to_utf8(name);
    if (!utf8) {
      if (invalid == InvalidNames::Skip) return Ok{};
      return make_io_error(IoKind::InvalidData,
                           "file name is not valid Unicode: " + wide_to_utf8_lossy(name));
    }
    entries.push_back(
        DirEntry{std::move(*utf8), type_of(data.dwFileAttributes, tag_of(data), true)});
    return Ok{};
  }));
  return entries;
}

IoStatus rename(const Path& from, const Path& to, bool write_through) {
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (write_through ? MOVEFILE_WRITE_THROUGH : 0);
  if (MoveFileExW(win32_path(from).c_str(), win32_path(to).c_str(), flags)) return Ok{};
  if (!write_through) return last_os_error();
  // Replacing a whole file: another program (the game, a virus scanner, a
  // run that reads the file) may hold the target open for a moment, and any
  // open handle makes the replace fail, as a sharing violation or as "access
  // denied". Retry for about a second; a target still held open then is
  // reported as the lock it is.
  constexpr int kAttempts = 20;
  constexpr DWORD kPauseMs = 50;
  for (int attempt = 1;; ++attempt) {
    const DWORD code = GetLastError();
    const bool may_pass = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
                          code == ERROR_ACCESS_DENIED;
    if (!may_pass) return os_error_from_code(static_cast<int>(code));
    if (attempt == kAttempts) {
      const bool held = code != ERROR_ACCESS_DENIED || held_open_by_another(to);
      return os_error_from_code(static_cast<int>(held ? ERROR_SHARING_VIOLATION : code));
    }
    Sleep(kPauseMs);
    if (MoveFileExW(win32_path(from).c_str(), win32_path(to).c_str(), flags)) return Ok{};
  }
}

IoStatus rename_no_replace(const Path& from, const Path& to) {
  if (!MoveFileExW(win32_path(from).c_str(), win32_path(to).c_str(), 0)) return last_os_error();
  return Ok{};
}

IoStatus copy_file(const Path& from, const Path& to) {
  if (!CopyFileW(win32_path(from).c_str(), win32_path(to).c_str(), FALSE)) return last_os_error();
  return Ok{};
}

IoStatus remove_file(const Path& path) {
  const DWORD attributes = GetFileAttributesW(win32_path(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // A folder link is removed as a folder; the target is untouched.
    if (!RemoveDirectoryW(win32_path(path).c_str())) return last_os_error();
    return Ok{};
  }
  if (!DeleteFileW(win32_path(path).c_str())) return last_os_error();
  return Ok{};
}

IoStatus remove_dir(const Path& path) {
  if (!RemoveDirectoryW(win32_path(path).c_str())) return last_os_error();
  return Ok{};
}

void discard_file(const Path& path) { DeleteFileW(win32_path(path).c_str()); }

IoResult<bool> same_entity(const Path& a, const Path& b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  {
    ScopedHandle h(open_meta(a, true));
    if (!h.valid() || !GetFileInformationByHandle(h.get(), &ia)) return last_os_error();
  }
  {
    ScopedHandle h(open_meta(b, true));
    if (!h.valid() || !GetFileInformationByHandle(h.get(), &ib)) return last_os_error();
  }
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

IoResult<Path> canonical_path(const Path& path) {
  ScopedHandle h(open_meta(path, true));
  if (!h.valid()) return last_os_error();
  // Room for the longest path there is: the sizing answer of a short buffer
  // differs between systems.
  constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::wstring text(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(h.get(), text.data(), static_cast<DWORD>(text.size()), kFlags);
  if (length == 0 || length >= text.size()) {
    // Wine cannot name a path past the classic limit this way. Its full path
    // stands in, links unresolved: the callers that must know whether two
    // paths meet compare file identities as well (same_entity).
    if (GetLastError() != ERROR_MORE_DATA) return last_os_error();
    const DWORD full =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(text.size()), text.data(), nullptr);
    if (full == 0 || full >= text.size()) return last_os_error();
    text.resize(full);
    return Path(std::move(text));
  }
  text.resize(length);
  // The system answers in the extended-length form; the rest of the system
  // compares and prints the everyday one (win32_path adds it back where a
  // call needs it).
  const std::wstring_view unc = L"\\\\?\\UNC\\";
  const std::wstring_view extended = L"\\\\?\\";
  if (text.compare(0, unc.size(), unc) == 0) {
    text = L"\\\\" + text.substr(unc.size());
  } else if (text.compare(0, extended.size(), extended) == 0 && text.size() > 5 &&
             text[5] == L':') {
    text.erase(0, extended.size());
  }
  return Path(std::move(text));
}

}  // namespace native

IoStatus remove_tree(const Path& path) {
  VQ_TRY_ASSIGN(RawInfo info, raw_info(path, false));
  return remove_tree_raw(path, info.attributes, info.tag);
}

IoStatus create_symlink(const Path& target, const Path& link, bool directory) {
  constexpr DWORD kAllowUnprivileged = 0x2;  // developer mode, Windows 10 1703+
  const DWORD flags = directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  if (!CreateSymbolicLinkW(win32_path(link).c_str(), target.c_str(), flags | kAllowUnprivileged)) {
    // Older systems refuse the unknown flag.
    if (GetLastError() != ERROR_INVALID_PARAMETER) return last_os_error();
    if (!CreateSymbolicLinkW(win32_path(link).c_str(), target.c_str(), flags))
      return last_os_error();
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

  if (!CreateDirectoryW(win32_path(link).c_str(), nullptr)) return last_os_error();
  IoError error;
  {
    ScopedHandle h(CreateFileW(win32_path(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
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
  RemoveDirectoryW(win32_path(link).c_str());
  return error;
}

}  // namespace vq::os
