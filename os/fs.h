// File-system calls of the operating-system layer. Every call reports the
// platform's own error (IoError) so that the error report can classify it;
// callers attach the path they worked on (vq::io_error).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "os/io_error.h"

namespace vq::os {

using Path = std::filesystem::path;

template <class T>
using IoResult = BasicResult<T, IoError>;
using IoStatus = BasicResult<Ok, IoError>;

enum class EntryType { File, Directory, Link, Other };

// Metadata of one entry. A link is a symbolic link (POSIX) or, on Windows,
// any reparse point whose tag has the name-surrogate bit (symlinks and
// junctions alike); `type` is Link for it when the call does not follow links.
// Other is a special file: a FIFO, a socket or a device, which opening or
// reading can block forever.
struct FileInfo {
  EntryType type = EntryType::Other;
  uint64_t size = 0;
  bool read_only = false;
};

// What shows that a file changed without reading it: its size and its
// modification and change times, as the system counts them (nanoseconds on
// POSIX, 100-nanosecond steps on Windows); only compared with each other.
// The change time moves with every write, and also when the file is renamed,
// linked or unlinked, and no program can set it back.
struct FileStamp {
  uint64_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct DirEntry {
  std::string name;  // UTF-8
  EntryType type;    // not following links
};

// Metadata following links (`stat`) and of the entry itself (`lstat`).
IoResult<FileInfo> stat(const Path& path);
IoResult<FileInfo> lstat(const Path& path);
// Whether `path` is a regular file, or a folder, following links; false
// when its metadata cannot be read. For tests of presence that never fail.
bool is_file(const Path& path);
bool is_directory(const Path& path);
// True when something (a link counts, even a dangling one) is at `path`;
// NotFound is false, any other failure is an error.
IoResult<bool> exists_no_follow(const Path& path);

// The whole file. Only a regular file is read: a FIFO, socket or device
// (which could block the read, or never end it) fails before anything is
// read, with the text "not a regular file"; a folder fails as the system
// reports it.
IoResult<std::string> read_file(const Path& path);
// Creates or truncates `path` and writes `data` whole.
IoStatus write_file(const Path& path, std::string_view data);
// Writes `data` into a temporary file beside `path`, then renames it over
// `path`: a crash or a full disk never leaves a half-written target.
IoStatus write_file_replacing(const Path& path, std::string_view data);
// Creates `path` with `data` only if nothing is there (AlreadyExists otherwise).
IoStatus create_file_exclusive(const Path& path, std::string_view data);

IoStatus create_dir(const Path& path);      // AlreadyExists when present
IoStatus create_dir_all(const Path& path);  // succeeds when it is a folder already
// What a listing does with an entry whose name is not valid Unicode: fail
// with InvalidData (the default), or leave the entry out.
enum class InvalidNames { Fail, Skip };
// Entries of a folder, without "." and "..", sorted by name (byte order).
// A folder that another program deletes meanwhile is NotFound, whatever
// the system answered the listing (Windows says "access denied" or worse
// then); the same answer from a folder that is still there stays the error,
// a sharing violation only after about a second of retries.
IoResult<std::vector<DirEntry>> list_dir(const Path& path,
                                         InvalidNames invalid = InvalidNames::Fail);

// Renames `from` to `to`, replacing a file at `to`.
IoStatus rename(const Path& from, const Path& to);
// Renames `from` to `to`; fails with AlreadyExists when `to` exists.
IoStatus rename_no_replace(const Path& from, const Path& to);
// Copies the contents of a file, replacing `to`.
IoStatus copy_file(const Path& from, const Path& to);

IoStatus remove_file(const Path& path);  // a file or a link (never its target)
IoStatus remove_dir(const Path& path);   // an empty folder
// Removes `path` and everything below it without ever entering or following a
// link (a link is removed as a link); read-only entries are made writable first.
IoStatus remove_tree(const Path& path);

// True when both paths name the same file-system object (same volume and
// file id), following links. NotFound when either is missing.
IoResult<bool> same_entity(const Path& a, const Path& b);
// The absolute form of an existing `path` with every link (and, on Windows,
// junction) resolved, in the everyday form ("C:\...", "\\server\...").
// Through the OS layer, so that it also holds past the classic path limit.
IoResult<Path> canonical_path(const Path& path);

// Links, mainly for tests and the link checks.
IoStatus create_symlink(const Path& target, const Path& link, bool directory);
#ifdef _WIN32
IoStatus create_junction(const Path& target, const Path& link);
#else
// A FIFO, for the tests of special files.
IoStatus create_fifo(const Path& path);
#endif

// An open file, read or written in blocks. Closed when dropped.
class File {
 public:
  // Read opens only a regular file, without waiting, as read_file does: a
  // FIFO, socket or device (a cached artifact that another program replaced
  // with one, say) fails with "not a regular file" before anything is read,
  // a folder as the system reports it.
  // ReadDenyWrite reads like Read, and on Windows keeps anyone from writing,
  // renaming or deleting the file while it is open. POSIX has no such lock
  // (a file renamed over the path leaves the open file as it was, but the
  // file itself can still be written): there the file's stamp is taken as
  // it is opened, and unchanged_since_open() tells whether it still holds.
  enum class Mode { Read, WriteTruncate, Append, ReadDenyWrite };
  static IoResult<File> open(const Path& path, Mode mode);
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  ~File();

  // Reads up to `size` bytes; 0 at the end of the file.
  IoResult<size_t> read(void* buffer, size_t size);
  // Reads exactly `size` bytes at `offset` (InvalidData past the end).
  IoStatus read_at(uint64_t offset, void* buffer, size_t size);
  IoStatus write(const void* data, size_t size);
  IoResult<uint64_t> size();
  // The file's stamp now, through the handle (whatever the path names now).
  IoResult<FileStamp> stamp();
  // For a file opened ReadDenyWrite: whether its stamp is still the one it
  // had when it was opened, i.e. nobody wrote it meanwhile. Always true in
  // the other modes.
  IoResult<bool> unchanged_since_open();
  IoStatus flush();
  const Path& path() const { return path_; }

 private:
  File() = default;
  Path path_;
  intptr_t handle_ = -1;
  Mode mode_ = Mode::Read;
  std::optional<FileStamp> opened_stamp_;  // ReadDenyWrite only
};

// A seam through which tests make one chosen call fail without touching the
// real file system. Production code never installs a hook; each call above
// asks the hook first and, when it returns an error, fails with it.
enum class FsOp {
  Stat,
  ReadFile,
  WriteFile,
  CreateDir,
  ListDir,
  Rename,
  Copy,
  RemoveFile,
  RemoveDir,
  Open,
  Write
};
const char* fs_op_name(FsOp op);

class FaultHook {
 public:
  virtual ~FaultHook() = default;
  // `to` is the second path of a rename or copy, empty otherwise.
  virtual std::optional<IoError> before(FsOp op, const Path& path, const Path& to) = 0;
};
// Installs `hook` (nullptr removes it) and returns the previous one.
FaultHook* set_fault_hook(FaultHook* hook);

}  // namespace vq::os
