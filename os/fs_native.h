// Internal to the file-system layer: the calls each operating system makes
// itself (fs_posix.cc, fs_win.cc). The portable flow above them (fault hooks,
// temporary names, clean-up after a failed write, sorting) is in fs.cc.
// None of these asks the fault hook. The POSIX console writes through
// write_all too.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "os/fs.h"

namespace vq::os::native {

// A file handle as File keeps it: a descriptor, or a HANDLE; -1 for none.
using Handle = intptr_t;
constexpr Handle kNoHandle = -1;

enum class Open {
  Read,
  // Read, but opened without waiting (a FIFO without a writer opens at once)
  // and kept only when the handle is a regular file: a folder fails as the
  // system reports it ("Is a directory"), anything else with
  // not_a_regular_file().
  ReadRegular,
  ReadDenyWrite,  // ReadRegular; on Windows shared with readers only
  WriteTruncate,  // creates or truncates
  Append,         // creates or appends
  CreateNew,      // creates; AlreadyExists when anything is there
};

IoResult<Handle> open_file(const Path& path, Open how);
// The error of Open::ReadRegular for a FIFO, socket or device.
IoError not_a_regular_file();
// Reports a failure to close (a deferred write error shows there).
IoStatus close_file(Handle handle);
// Up to `size` bytes; 0 at the end of the file.
IoResult<size_t> read_some(Handle handle, void* buffer, size_t size);
// Up to `size` bytes at `offset`; 0 at the end of the file.
IoResult<size_t> read_some_at(Handle handle, uint64_t offset, void* buffer, size_t size);
IoStatus write_all(Handle handle, const void* data, size_t size);
IoResult<uint64_t> file_size(Handle handle);
IoResult<FileStamp> file_stamp(Handle handle);
// Flushes what was written to the disk.
IoStatus sync_file(Handle handle);

IoResult<FileInfo> stat(const Path& path, bool follow);
IoStatus create_dir(const Path& path);
// The entries of a folder without "." and "..", in the order the system
// gives them.
IoResult<std::vector<DirEntry>> list_dir(const Path& path, InvalidNames invalid);
// Replaces a file at `to`. `write_through` is the replacing write's rename: it
// also waits until the rename is on the disk where the system tells the two
// apart, and on Windows retries for about a second while the replace fails
// as a sharing violation or "access denied" (any open handle on the target
// does that), then failing with the sharing violation (32) when the target
// is still held open.
IoStatus rename(const Path& from, const Path& to, bool write_through);
IoStatus rename_no_replace(const Path& from, const Path& to);
IoStatus copy_file(const Path& from, const Path& to);
IoStatus remove_file(const Path& path);
IoStatus remove_dir(const Path& path);
// Removes what a failed write left behind; errors are ignored.
void discard_file(const Path& path);
IoResult<bool> same_entity(const Path& a, const Path& b);
IoResult<Path> canonical_path(const Path& path);

}  // namespace vq::os::native
