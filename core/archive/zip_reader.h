// Reading ZIP archives: the central directory (with ZIP64), entry metadata and
// entry data streamed through stored or Deflate decoding with a CRC-32 check.
//
// Errors: opening an archive and opening an entry return `InvalidZip` with
// the archive path for every format fault (a damaged directory or header, an
// encrypted entry, an unsupported method) and `Io` with the archive path when
// the archive file itself cannot be read. Streaming an entry's data reports a
// plain `os::IoError`, so that the extractor can attach the path of the file
// it writes: a read fault passes through, and a corrupt stream, a size or a
// CRC-32 mismatch is an InvalidData error whose text names the entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/model/errors.h"
#include "os/fs.h"
#include "os/io_error.h"

namespace vq {

inline constexpr uint16_t kZipMethodStored = 0;
inline constexpr uint16_t kZipMethodDeflate = 8;
inline constexpr uint16_t kZipFlagEncrypted = 0x0001;
inline constexpr uint16_t kZipFlagDataDescriptor = 0x0008;
inline constexpr uint16_t kZipFlagUtf8 = 0x0800;

// One entry as the central directory records it.
struct ZipEntry {
  std::string name;           // UTF-8 (converted from CP437 unless flag bit 11 is set)
  bool is_directory = false;  // the name ends with "/"
  // The Unix st_mode bits, when the entry was made on Unix and records any.
  std::optional<uint32_t> unix_mode;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header_offset = 0;
};

// True when the entry's Unix mode marks a symbolic link (S_IFLNK).
bool zip_entry_is_symlink(const ZipEntry& entry);

// Random access to the bytes of an archive.
class ZipByteSource {
 public:
  virtual ~ZipByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly `size` bytes at `offset`; the caller keeps within size().
  virtual os::IoStatus read_at(uint64_t offset, void* buffer, size_t size) = 0;
};

// Receives an entry's data block by block; an error stops the stream and is
// returned unchanged.
using ZipSink = std::function<os::IoStatus(const char* data, size_t size)>;

class ZipArchive {
 public:
  // Opens the file and reads its central directory. An archive in which two
  // entries overlap (from the local header to the end of the data) is
  // InvalidZip: here as far as the central directory tells, and in
  // open_entry once the local header does. `Io` with `path` only
  // when the file cannot be opened; once it is open, whatever keeps it from
  // being read as an archive, a read fault included, is `InvalidZip` with
  // `path`.
  static Result<ZipArchive> open_file(const std::filesystem::path& path);
  // The same through a file already open (its path stands in errors); the
  // archive reads that file and nothing else.
  static Result<ZipArchive> open_file(os::File file);
  // The same through a file the caller keeps: it must outlive the archive,
  // and stays the caller's to look at once the archive is done with it.
  static Result<ZipArchive> open_borrowed(os::File& file);
  // An archive held in memory; `label` stands for its path in errors.
  static Result<ZipArchive> open_memory(std::string bytes, const std::filesystem::path& label);
  static Result<ZipArchive> open(std::unique_ptr<ZipByteSource> source,
                                 const std::filesystem::path& label);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  const std::filesystem::path& path() const { return path_; }
  // Every entry in central-directory order.
  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Checks that the entry's data can be read: not encrypted, stored or
  // Deflate, and a local header that matches the central directory and
  // whose data lies inside the archive and ends before the next entry's
  // local header. Returns the entry.
  Result<ZipEntry> open_entry(size_t index);

  // Streams the entry's uncompressed data to `sink` in blocks of at most
  // 64 KiB, then checks the size and CRC-32 the central directory records.
  // Opens the entry first when open_entry was not called for it.
  os::IoStatus read_entry(size_t index, const ZipSink& sink);

 private:
  ZipArchive() = default;

  std::filesystem::path path_;
  std::unique_ptr<ZipByteSource> source_;
  std::vector<ZipEntry> entries_;
  // Where each entry's data begins, once open_entry has checked it.
  std::vector<std::optional<uint64_t>> data_offsets_;
  // The entry whose local header comes next in the file, for each entry.
  static constexpr size_t kNoEntry = static_cast<size_t>(-1);
  std::vector<size_t> following_;
  uint64_t central_directory_offset_ = 0;
  std::vector<unsigned char> in_buffer_;
  std::vector<unsigned char> out_buffer_;
};

}  // namespace vq
