// The portable part of the file-system calls: every call asks the fault hook
// here, and the flows that are the same on every system (the replacing
// write, exclusive creation, creating parent folders, reading a whole file,
// the File object) are written once over the primitives in fs_native.h.
#include "os/fs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "os/fs_fault.h"
#include "os/fs_native.h"
#include "os/process.h"

namespace vq::os {

namespace {

using detail::check_fault;

// Closes a native handle when it goes out of scope.
class OpenFile {
 public:
  explicit OpenFile(native::Handle handle) : handle_(handle) {}
  // A copy would close the same handle a second time.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (handle_ != native::kNoHandle) (void)native::close_file(handle_);
  }
  native::Handle get() const { return handle_; }
  // Closes now and reports the failure (a deferred write error shows here).
  IoStatus close() {
    const native::Handle handle = handle_;
    // Cleared before the close, so that the destructor does not close the handle again even when
    // this close fails.
    handle_ = native::kNoHandle;
    if (handle == native::kNoHandle) return Ok{};
    return native::close_file(handle);
  }

 private:
  native::Handle handle_;
};

// Opens `path` the way `how` says, writes `data` whole and closes it.
// `created` tells whether the file was opened at all, so that a caller can
// remove what a failed write left behind without touching a file that was
// there before.
IoStatus write_new(const Path& path, native::Open how, std::string_view data, bool sync,
                   bool& created) {
  created = false;
  VQ_TRY_ASSIGN(const native::Handle handle, native::open_file(path, how));
  created = true;
  OpenFile file(handle);
  // When this or the sync fails, the early return lets ~OpenFile close the handle before the
  // caller removes the file. The sync comes before the close because it needs the open handle.
  VQ_TRY(native::write_all(file.get(), data.data(), data.size()));
  if (sync) VQ_TRY(native::sync_file(file.get()));
  return file.close();
}

// Works from the top down by recursion: with only "a" present, "a/b/c" first makes "a/b", then
// "a/b/c". Links are followed, so a link to a folder counts as a folder.
IoStatus create_dir_all_raw(const Path& path) {
  if (path.empty()) return Ok{};
  auto info = native::stat(path, true);
  if (info.ok() && info->type == EntryType::Directory) return Ok{};
  const Path parent = path.parent_path();
  // A root is its own parent, so the comparison ends the recursion there; a relative path ends at
  // an empty parent.
  if (!parent.empty() && parent != path) VQ_TRY(create_dir_all_raw(parent));
  auto made = native::create_dir(path);
  if (made.ok()) return Ok{};
  // Someone else may have made it meanwhile.
  auto again = native::stat(path, true);
  if (again.ok() && again->type == EntryType::Directory) return Ok{};
  // Reports why the creation failed, not what the second stat found.
  return made;
}

// ASCII text as a native path string (of char or of wchar_t).
Path::string_type native_ascii(std::string_view text) {
  // Converts char by char, which gives the right text only for ASCII.
  return Path::string_type(text.begin(), text.end());
}

// Atomic, so that replacing writes on different threads of one process draw different numbers for
// their temporary names.
std::atomic<unsigned> g_temp_counter{0};

IoResult<std::vector<DirEntry>> list_dir_once(const Path& path, InvalidNames invalid) {
  if (auto fault = check_fault(FsOp::ListDir, path)) return *fault;
  return native::list_dir(path, invalid);
}

// Besides "not found", what Windows answers a listing while another program
// deletes the folder: "access denied" while the deletion is pending (until
// its last handle is closed), and under wine "invalid name" once the folder
// went from under the open listing, or a sharing violation while the
// deletion itself holds the folder open. POSIX says only "not found".
bool may_come_from_a_vanishing_folder(const IoError& error) {
  constexpr int kAccessDenied = 5;
  constexpr int kInvalidName = 123;
  if (!error.windows_code || !error.os_code) return false;
  const int code = *error.os_code;
  return code == kAccessDenied || code == kInvalidName || is_lock_violation(error);
}

}  // namespace

IoResult<FileInfo> stat(const Path& path) {
  if (auto fault = check_fault(FsOp::Stat, path)) return *fault;
  return native::stat(path, true);
}

IoResult<FileInfo> lstat(const Path& path) {
  if (auto fault = check_fault(FsOp::Stat, path)) return *fault;
  return native::stat(path, false);
}

// Goes through stat above, so an injected fault also reads as false.
bool is_file(const Path& path) {
  auto info = stat(path);
  return info.ok() && info->type == EntryType::File;
}

bool is_directory(const Path& path) {
  auto info = stat(path);
  return info.ok() && info->type == EntryType::Directory;
}

IoResult<bool> exists_no_follow(const Path& path) {
  if (auto fault = check_fault(FsOp::Stat, path)) return *fault;
  auto info = native::stat(path, false);
  if (info.ok()) return true;
  // Only NotFound proves absence; another failure, such as denied access, stays an error so that
  // the caller does not take the path for free.
  if (info.error().kind == IoKind::NotFound) return false;
  return std::move(info).error();
}

IoResult<std::string> read_file(const Path& path) {
  if (auto fault = check_fault(FsOp::ReadFile, path)) return *fault;
  VQ_TRY_ASSIGN(const native::Handle handle, native::open_file(path, native::Open::ReadRegular));
  OpenFile file(handle);
  std::string data;
  // Only a hint: what is read decides the length.
  if (auto size = native::file_size(file.get()); size.ok() && *size > 0) {
    data.reserve(static_cast<size_t>(*size));
  }
  char buffer[65536];
  for (;;) {
    VQ_TRY_ASSIGN(const size_t n, native::read_some(file.get(), buffer, sizeof buffer));
    if (n == 0) break;
    data.append(buffer, n);
  }
  return data;
}

IoStatus write_file(const Path& path, std::string_view data) {
  if (auto fault = check_fault(FsOp::WriteFile, path)) return *fault;
  // Not used here: the open may have truncated a file that was there before, so nothing is removed
  // after a failure and partial content can remain.
  bool created;
  return write_new(path, native::Open::WriteTruncate, data, false, created);
}

IoStatus write_file_replacing(const Path& path, std::string_view data) {
  if (auto fault = check_fault(FsOp::WriteFile, path)) return *fault;
  const Path parent = path.parent_path();
  // For "mods/list.json" in process 42 with the counter at 0, the temporary file is
  // "mods/.list.json.tmp-42-0". It sits beside the target because a plain rename cannot cross file
  // systems.
  const Path::string_type prefix = native_ascii(".") + path.filename().native() +
                                   native_ascii(".tmp-" + std::to_string(process_id()));
  for (int attempt = 0;; ++attempt) {
    const Path temp =
        parent / (prefix + native_ascii("-" + std::to_string(g_temp_counter.fetch_add(1))));
    bool created;
    // Synced before the rename, so that a crash does not leave the target's name on content that
    // never reached the disk.
    auto written = write_new(temp, native::Open::CreateNew, data, true, created);
    if (!written.ok()) {
      // On a clash the file belongs to someone else and must stay; the next counter value gives a
      // new name. Attempts 0 to 99 may retry, so the 101st clash is returned as AlreadyExists.
      const bool clash = written.error().kind == IoKind::AlreadyExists;
      if (!clash) native::discard_file(temp);
      if (clash && attempt < 100) continue;
      return std::move(written).error();
    }
    // The rename is a seam of its own, so that tests can fail the step that
    // makes the new content visible.
    if (auto fault = check_fault(FsOp::Rename, temp, path)) {
      native::discard_file(temp);
      return *fault;
    }
    auto renamed = native::rename(temp, path, true);
    if (!renamed.ok()) native::discard_file(temp);
    return renamed;
  }
}

IoStatus create_file_exclusive(const Path& path, std::string_view data) {
  if (auto fault = check_fault(FsOp::WriteFile, path)) return *fault;
  // Stays false when the open fails, as with AlreadyExists, which keeps the clean-up below from
  // removing a file that was there before.
  bool created;
  auto written = write_new(path, native::Open::CreateNew, data, false, created);
  // A half-written file would make every retry fail as "already exists".
  if (!written.ok() && created) native::discard_file(path);
  return written;
}

IoStatus create_dir(const Path& path) {
  if (auto fault = check_fault(FsOp::CreateDir, path)) return *fault;
  return native::create_dir(path);
}

IoStatus create_dir_all(const Path& path) {
  // Asked once, for the full path; the recursion calls the native layer directly, so parents made
  // on the way do not reach the hook.
  if (auto fault = check_fault(FsOp::CreateDir, path)) return *fault;
  return create_dir_all_raw(path);
}

IoResult<std::vector<DirEntry>> list_dir(const Path& path, InvalidNames invalid) {
  // A sharing violation lasts only while another program holds the folder
  // (its deletion under wine, a virus scanner): about a second of retries.
  constexpr int kAttempts = 50;
  constexpr auto kPause = std::chrono::milliseconds(20);
  for (int attempt = 1;; ++attempt) {
    auto listed = list_dir_once(path, invalid);
    if (listed.ok()) {
      std::sort(listed->begin(), listed->end(),
                [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
      return listed;
    }
    if (!may_come_from_a_vanishing_folder(listed.error())) return listed;
    // The answer of a folder that was there when the listing began and is
    // gone (or, on Windows, going: its deletion pending) now: not found.
    auto info = native::stat(path, false);
    if (!info.ok() && info.error().kind == IoKind::NotFound) return std::move(info).error();
    // From a folder that is still there, any other answer is its own.
    if (!is_lock_violation(listed.error()) || attempt == kAttempts) return listed;
    std::this_thread::sleep_for(kPause);
  }
}

IoStatus rename(const Path& from, const Path& to) {
  if (auto fault = check_fault(FsOp::Rename, from, to)) return *fault;
  return native::rename(from, to, false);
}

IoStatus rename_no_replace(const Path& from, const Path& to) {
  if (auto fault = check_fault(FsOp::Rename, from, to)) return *fault;
  return native::rename_no_replace(from, to);
}

IoStatus copy_file(const Path& from, const Path& to) {
  if (auto fault = check_fault(FsOp::Copy, from, to)) return *fault;
  return native::copy_file(from, to);
}

IoStatus remove_file(const Path& path) {
  if (auto fault = check_fault(FsOp::RemoveFile, path)) return *fault;
  return native::remove_file(path);
}

IoStatus remove_dir(const Path& path) {
  if (auto fault = check_fault(FsOp::RemoveDir, path)) return *fault;
  return native::remove_dir(path);
}

IoResult<bool> same_entity(const Path& a, const Path& b) {
  if (auto fault = check_fault(FsOp::Stat, a, b)) return *fault;
  return native::same_entity(a, b);
}

IoResult<Path> canonical_path(const Path& path) { return native::canonical_path(path); }

IoError native::not_a_regular_file() { return make_io_error(IoKind::Other, "not a regular file"); }

// ---- File ----

IoResult<File> File::open(const Path& path, Mode mode) {
  if (auto fault = check_fault(FsOp::Open, path)) return *fault;
  native::Open how = native::Open::Read;
  switch (mode) {
    case Mode::Read:
      how = native::Open::ReadRegular;
      break;
    case Mode::WriteTruncate:
      how = native::Open::WriteTruncate;
      break;
    case Mode::Append:
      how = native::Open::Append;
      break;
    case Mode::ReadDenyWrite:
      how = native::Open::ReadDenyWrite;
      break;
  }
  VQ_TRY_ASSIGN(const native::Handle handle, native::open_file(path, how));
  File file;
  file.path_ = path;
  file.handle_ = handle;
  file.mode_ = mode;
  if (mode == Mode::ReadDenyWrite) {
    VQ_TRY_ASSIGN(file.opened_stamp_, native::file_stamp(handle));
  }
  return file;
}

File::File(File&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(other.handle_),
      mode_(other.mode_),
      opened_stamp_(other.opened_stamp_) {
  other.handle_ = native::kNoHandle;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != native::kNoHandle) (void)native::close_file(handle_);
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    mode_ = other.mode_;
    opened_stamp_ = other.opened_stamp_;
    other.handle_ = native::kNoHandle;
  }
  return *this;
}

File::~File() {
  // A destructor cannot report a failed close; a caller that must know whether written data
  // reached the disk calls flush() first.
  if (handle_ != native::kNoHandle) (void)native::close_file(handle_);
}

IoResult<size_t> File::read(void* buffer, size_t size) {
  if (auto fault = check_fault(FsOp::ReadFile, path_)) return *fault;
  return native::read_some(handle_, buffer, size);
}

IoStatus File::read_at(uint64_t offset, void* buffer, size_t size) {
  if (auto fault = check_fault(FsOp::ReadFile, path_)) return *fault;
  char* p = static_cast<char*>(buffer);
  // Short reads are continued: for 10 bytes at offset 100, a read of 4 leaves 6 to fetch at 104.
  // Reaching the end first is an error, though the buffer may already be partly filled; size 0
  // succeeds without a read.
  while (size > 0) {
    VQ_TRY_ASSIGN(const size_t n, native::read_some_at(handle_, offset, p, size));
    if (n == 0) return make_io_error(IoKind::InvalidData, "failed to fill whole buffer");
    p += n;
    size -= n;
    offset += n;
  }
  return Ok{};
}

IoStatus File::write(const void* data, size_t size) {
  if (auto fault = check_fault(FsOp::Write, path_)) return *fault;
  return native::write_all(handle_, data, size);
}

IoResult<uint64_t> File::size() {
  if (auto fault = check_fault(FsOp::Stat, path_)) return *fault;
  return native::file_size(handle_);
}

IoResult<FileStamp> File::stamp() {
  if (auto fault = check_fault(FsOp::Stat, path_)) return *fault;
  return native::file_stamp(handle_);
}

IoResult<bool> File::unchanged_since_open() {
  if (!opened_stamp_.has_value()) return true;
  VQ_TRY_ASSIGN(const FileStamp now, stamp());
  return now == *opened_stamp_;
}

IoStatus File::flush() {
  // Nothing can have been written in these modes, so there is nothing to sync.
  if (mode_ == Mode::Read || mode_ == Mode::ReadDenyWrite) return Ok{};
  return native::sync_file(handle_);
}

}  // namespace vq::os
