/*
 * Reads ZIP archives from memory or an open file and streams their entries out decompressed and
 * checked. The open functions wrap their input in a byte source and meet in ZipArchive::open,
 * which finds the end record, parses the whole central directory and refuses overlapping entries
 * before it hands out an archive. open_entry then checks one local header and records where its
 * data starts; read_entry calls it when that offset is not yet known. Total size and CRC-32 are
 * settled after the last block, so a sink may already hold data when read_entry fails.
 */
#include "core/archive/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>

#include "os/utf.h"

namespace vq {
namespace {

// Decoded and CRC-checked data is handed on in blocks of this size, and
// compressed data is read in blocks of the same size.
constexpr size_t kBlockSize = 64 * 1024;

// Signatures as rd32 yields them. The file stores them in little-endian order, so 0x04034b50
// appears there as the bytes 50 4B 03 04, the letters PK followed by 3 and 4.
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

// Sizes of the fixed part of each record, without names, extra fields and comments. 0xFFFF is the
// most that the 16-bit comment length of the end record can express.
constexpr uint64_t kEndSize = 22;
constexpr uint64_t kMaxCommentSize = 0xFFFF;
constexpr uint64_t kZip64LocatorSize = 20;
constexpr uint64_t kZip64EndSize = 56;
constexpr uint64_t kCentralHeaderSize = 46;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint16_t kZip64ExtraId = 0x0001;
// For entries made on a Unix host, the upper half of the external attributes holds the file mode,
// whose type bits the octal mask selects: 0120777 & 0170000 gives 0120000, a symlink.
constexpr uint8_t kHostUnix = 3;
constexpr uint32_t kUnixFileTypeMask = 0170000;
constexpr uint32_t kUnixSymlink = 0120000;

// Code page 437, the encoding of names without the UTF-8 flag. The lower
// half is ASCII: control bytes stay control characters (rather than the
// glyphs the code page shows for them) so that name rules still see them.
constexpr char16_t kCp437[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B,
    0x000C, 0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// These readers assemble little-endian values byte by byte, so neither the alignment of p nor the
// byte order of the host matters. They check no bounds; the caller must know that enough bytes
// follow p.
uint16_t rd16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const unsigned char* p) {
  // Each byte is widened to unsigned before its shift, because a plain int shifted by 24 would run
  // into the sign bit for bytes from 0x80 up.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t rd64(const unsigned char* p) {
  return static_cast<uint64_t>(rd32(p)) | (static_cast<uint64_t>(rd32(p + 4)) << 32);
}

// Cannot fail, since the table covers each byte value. Byte 0x81 becomes U+00FC, which takes two
// bytes in UTF-8, so the result can outgrow the reserved size.
std::string cp437_to_utf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (unsigned char c : raw) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      os::append_utf8(out, kCp437[c]);
    }
  }
  return out;
}

// The entry name as UTF-8, following the encoding flag of the central
// directory; nullopt when a name flagged as UTF-8 is not.
std::optional<std::string> decode_name(std::string_view raw, uint16_t flags) {
  if (flags & kZipFlagUtf8) {
    // A name that contradicts its own flag is not retried as code page 437; open refuses the
    // archive because of it.
    if (!os::is_valid_utf8(raw)) return std::nullopt;
    return std::string(raw);
  }
  return cp437_to_utf8(raw);
}

class MemorySource final : public ZipByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  os::IoStatus read_at(uint64_t offset, void* buffer, size_t size) override {
    // Written as a subtraction because offset + size could wrap around for an offset near 2^64 and
    // then look small enough.
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
      return os::make_io_error(os::IoKind::InvalidData, "read past the end of the archive");
    }
    // An empty read may come with a null buffer, such as data() of an empty vector, and memcpy
    // requires valid pointers even for zero bytes.
    if (size > 0) std::memcpy(buffer, bytes_.data() + offset, size);
    return Ok{};
  }

 private:
  std::string bytes_;
};

class FileSource final : public ZipByteSource {
 public:
  // Takes over the file, which therefore stays open as long as the archive that holds this source.
  // The size is the one measured before construction and is not asked for again.
  FileSource(os::File file, uint64_t size) : file_(std::move(file)), size_(size) {}
  uint64_t size() const override { return size_; }
  os::IoStatus read_at(uint64_t offset, void* buffer, size_t size) override {
    return file_.read_at(offset, buffer, size);
  }

 private:
  os::File file_;
  uint64_t size_;
};

// Reads a file that someone else owns.
class BorrowedFileSource final : public ZipByteSource {
 public:
  BorrowedFileSource(os::File& file, uint64_t size) : file_(file), size_(size) {}
  uint64_t size() const override { return size_; }
  os::IoStatus read_at(uint64_t offset, void* buffer, size_t size) override {
    return file_.read_at(offset, buffer, size);
  }

 private:
  // Only a reference is kept, so the file object must outlive the archive and must not be moved
  // while the archive is in use.
  os::File& file_;
  uint64_t size_;
};

// An archive over an open file, read through the source `make_source(size)`
// gives: once the file is open, whatever keeps it from being read as an
// archive, a read fault included, is InvalidZip.
template <class MakeSource>
Result<ZipArchive> open_over_file(os::File& file, MakeSource make_source) {
  // Copied before make_source runs, because that call may move the file away and the path is still
  // needed as a label.
  const std::filesystem::path path = file.path();
  auto size = file.size();
  if (!size.ok()) return invalid_zip_error(path, ZipError{os::io_error_text(size.error())});
  Result<ZipArchive> archive = ZipArchive::open(make_source(*size), path);
  if (!archive.ok()) {
    // ZipArchive::open reports read faults as Io; here they are rewrapped with their text kept.
    // Other errors pass through unchanged.
    if (const auto* io = archive.error().as<err::Io>()) {
      return invalid_zip_error(path, ZipError{os::io_error_text(io->source)});
    }
  }
  return archive;
}

// Leading zeros are kept, so 0x1f prints as 0000001f; the ninth char is for the terminator.
std::string hex32(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

os::IoError data_error(std::string message) {
  return os::make_io_error(os::IoKind::InvalidData, std::move(message));
}

// Clamps instead of wrapping: a huge declared size must give an end beyond the next entry, not a
// small sum that would pass the overlap check.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

// Frees zlib's state on each way out of read_entry, early returns after a source or sink failure
// included. inflateEnd runs only if initialisation succeeded.
struct InflateStream {
  z_stream zs{};
  bool started = false;
  ~InflateStream() {
    if (started) inflateEnd(&zs);
  }
};

}  // namespace

bool zip_entry_is_symlink(const ZipEntry& entry) {
  // An entry without a recorded Unix mode does not count as a symlink.
  return entry.unix_mode && (*entry.unix_mode & kUnixFileTypeMask) == kUnixSymlink;
}

ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path) {
  auto file = os::File::open(path, os::File::Mode::Read);
  // Failing to open the file is the one fault here that stays Io; what follows goes through
  // open_over_file.
  if (!file.ok()) return io_error(path, std::move(file).error());
  return open_file(std::move(file).value());
}

Result<ZipArchive> ZipArchive::open_file(os::File file) {
  // The file is moved into the source inside the callback, after its size has been read from it.
  return open_over_file(
      file, [&file](uint64_t size) { return std::make_unique<FileSource>(std::move(file), size); });
}

Result<ZipArchive> ZipArchive::open_borrowed(os::File& file) {
  return open_over_file(
      file, [&file](uint64_t size) { return std::make_unique<BorrowedFileSource>(file, size); });
}

Result<ZipArchive> ZipArchive::open_memory(std::string bytes, const std::filesystem::path& label) {
  return open(std::make_unique<MemorySource>(std::move(bytes)), label);
}

// Works backwards from the end of the source: end record, optional ZIP64 record, then the
// directory in one read. Local headers are left to open_entry, so a bad one does not stop the
// other entries from being used. The label only names the archive in errors.
Result<ZipArchive> ZipArchive::open(std::unique_ptr<ZipByteSource> source,
                                    const std::filesystem::path& label) {
  auto fail = [&](std::string message) {
    return invalid_zip_error(label, ZipError{std::move(message)});
  };
  auto read = [&](uint64_t offset, void* buffer, size_t size) -> Status {
    auto status = source->read_at(offset, buffer, size);
    if (!status.ok()) return io_error(label, std::move(status).error());
    return Ok{};
  };

  const uint64_t file_size = source->size();
  // An empty archive without a comment is exactly 22 bytes long. The check also keeps tail_size -
  // kEndSize below from wrapping.
  if (file_size < kEndSize) return fail("file is too small to be a ZIP archive");

  // The end record sits at the very end, behind a comment of up to 64 KiB.
  // A record whose comment ends exactly at the end of the file wins over
  // one that merely fits (a signature inside a comment is not the record).
  const uint64_t tail_size = std::min<uint64_t>(file_size, kEndSize + kMaxCommentSize);
  // A 100-byte file is read whole, from offset 0; for 1,000,000 bytes the tail is 22 + 65535 =
  // 65557 bytes long and starts at 934443.
  const uint64_t tail_offset = file_size - tail_size;
  std::vector<unsigned char> tail(static_cast<size_t>(tail_size));
  VQ_TRY(read(tail_offset, tail.data(), tail.size()));
  std::optional<uint64_t> exact;
  std::optional<uint64_t> fitting;
  // Goes down from the last position with room for a record. Decrementing in the condition lets
  // the unsigned counter still visit 0: a 100-byte tail is tried from 78 down to 0.
  for (uint64_t pos = tail_size - kEndSize + 1; pos-- > 0;) {
    const unsigned char* p = tail.data() + pos;
    if (rd32(p) != kEndSignature) continue;
    // In a 100-byte tail, a record at 70 with a comment length of 8 ends at 70 + 22 + 8 = 100 and
    // is exact. With a length of 0 it ends at 92 and is only the fallback, for files with bytes
    // after the archive.
    const uint64_t end = pos + kEndSize + rd16(p + 20);
    if (end == tail_size) {
      exact = pos;
      break;
    }
    // The first fit met is kept, which is the one nearest the end of the file.
    if (end < tail_size && !fitting) fitting = pos;
  }
  if (!exact && !fitting) return fail("end of central directory record not found");
  const uint64_t end_pos = exact ? *exact : *fitting;
  const unsigned char* end_record = tail.data() + end_pos;
  const uint64_t end_offset = tail_offset + end_pos;

  // Held in 64 bits, though the plain record has 16- and 32-bit fields, so that the ZIP64 record
  // can replace the values in place.
  uint64_t disk = rd16(end_record + 4);
  uint64_t directory_disk = rd16(end_record + 6);
  uint64_t disk_entries = rd16(end_record + 8);
  uint64_t total_entries = rd16(end_record + 10);
  uint64_t directory_size = rd32(end_record + 12);
  uint64_t directory_offset = rd32(end_record + 16);
  // The central directory (and every entry) must end before this offset.
  uint64_t limit = end_offset;

  // The ZIP64 locator stands directly before the end record, so it needs no search. Another
  // signature there just means a plain ZIP archive.
  if (end_offset >= kZip64LocatorSize) {
    unsigned char locator[kZip64LocatorSize];
    const uint64_t locator_offset = end_offset - kZip64LocatorSize;
    VQ_TRY(read(locator_offset, locator, sizeof locator));
    if (rd32(locator) == kZip64LocatorSignature) {
      const uint64_t zip64_offset = rd64(locator + 8);
      // The ZIP64 record must be on disk 0, and the total number of disks may be 0 or 1.
      if (rd32(locator + 4) != 0 || rd32(locator + 16) > 1) {
        return fail("multi-disk archives are not supported");
      }
      // The first test protects the subtraction in the second. Together they make the 56-byte
      // record end no later than the locator starts.
      if (locator_offset < kZip64EndSize || zip64_offset > locator_offset - kZip64EndSize) {
        return fail("ZIP64 end of central directory record lies outside the file");
      }
      unsigned char record[kZip64EndSize];
      VQ_TRY(read(zip64_offset, record, sizeof record));
      if (rd32(record) != kZip64EndSignature) {
        return fail("ZIP64 end of central directory record not found");
      }
      // Once this record is found, all six values come from it, whether or not the plain fields
      // held overflow markers.
      disk = rd32(record + 16);
      directory_disk = rd32(record + 20);
      disk_entries = rd64(record + 24);
      total_entries = rd64(record + 32);
      directory_size = rd64(record + 40);
      directory_offset = rd64(record + 48);
      limit = zip64_offset;
    }
  }

  if (disk != 0 || directory_disk != 0 || disk_entries != total_entries) {
    return fail("multi-disk archives are not supported");
  }
  // Offsets count from the start of the source. With a limit of 1000 and an offset of 900, a size
  // of 100 fits and 101 is refused; the first test keeps the subtraction from wrapping.
  if (directory_offset > limit || directory_size > limit - directory_offset) {
    return fail("central directory lies outside the file");
  }
  // An entry takes at least 46 bytes, so a 460-byte directory holds at most 10. This ties the
  // reservations below to bytes the file really has instead of a bare declared count.
  if (total_entries > directory_size / kCentralHeaderSize) {
    return fail("the end record declares " + std::to_string(total_entries) +
                " entries, more than the central directory can hold");
  }

  std::vector<unsigned char> directory(static_cast<size_t>(directory_size));
  VQ_TRY(read(directory_offset, directory.data(), directory.size()));

  ZipArchive archive;
  archive.path_ = label;
  archive.central_directory_offset_ = directory_offset;
  archive.entries_.reserve(static_cast<size_t>(total_entries));
  // The least each entry spans from its local header on: the fixed header,
  // its name (the local name must match the central one) and its data.
  std::vector<uint64_t> least_ends;
  least_ends.reserve(static_cast<size_t>(total_entries));
  size_t pos = 0;
  for (uint64_t i = 0; i < total_entries; ++i) {
    auto entry_fail = [&](const char* what) {
      return fail("central directory entry " + std::to_string(i) + what);
    };
    // pos cannot pass the end of the directory, because it advances only by sizes already checked,
    // so this subtraction does not wrap.
    if (directory.size() - pos < kCentralHeaderSize) return entry_fail(" is truncated");
    const unsigned char* p = directory.data() + pos;
    if (rd32(p) != kCentralHeaderSignature) return entry_fail(" has a bad signature");
    const uint16_t made_by = rd16(p + 4);
    const size_t name_size = rd16(p + 28);
    const size_t extra_size = rd16(p + 30);
    const size_t comment_size = rd16(p + 32);
    // The three lengths are 16-bit values, so their sum cannot overflow. After this test the name
    // and extra pointers stay inside the buffer.
    if (directory.size() - pos - kCentralHeaderSize < name_size + extra_size + comment_size) {
      return entry_fail(" is truncated");
    }

    ZipEntry entry;
    entry.flags = rd16(p + 8);
    entry.method = rd16(p + 10);
    entry.crc32 = rd32(p + 16);
    entry.compressed_size = rd32(p + 20);
    entry.uncompressed_size = rd32(p + 24);
    entry.local_header_offset = rd32(p + 42);
    const uint32_t external = rd32(p + 38);
    const unsigned char* name = p + kCentralHeaderSize;
    const unsigned char* extra = name + name_size;

    auto decoded =
        decode_name(std::string_view(reinterpret_cast<const char*>(name), name_size), entry.flags);
    if (!decoded) return entry_fail(" has a name that is not valid UTF-8");
    entry.name = std::move(*decoded);
    entry.is_directory = !entry.name.empty() && entry.name.back() == '/';
    // A mode of zero counts as none. External attributes of 0x81A40000 give 0x81A4, octal 100644,
    // a regular file.
    if ((made_by >> 8) == kHostUnix && (external >> 16) != 0) entry.unix_mode = external >> 16;

    // ZIP64: each field that holds its all-ones marker is taken, in field
    // order, from the ZIP64 extra field.
    const bool need_uncompressed = entry.uncompressed_size == 0xFFFFFFFF;
    const bool need_compressed = entry.compressed_size == 0xFFFFFFFF;
    const bool need_offset = entry.local_header_offset == 0xFFFFFFFF;
    // The flags were computed before any field is replaced, since a 64-bit value taken from the
    // extra field may itself equal 0xFFFFFFFF.
    if (need_uncompressed || need_compressed || need_offset) {
      std::optional<std::pair<const unsigned char*, size_t>> field;
      // Walks blocks made of a 2-byte id, a 2-byte size and the data. A block that claims more
      // than what is left ends the walk, and the ZIP64 field then counts as missing.
      for (size_t at = 0; extra_size - at >= 4;) {
        const uint16_t id = rd16(extra + at);
        const size_t size = rd16(extra + at + 2);
        if (extra_size - at - 4 < size) break;
        if (id == kZip64ExtraId) {
          field.emplace(extra + at + 4, size);
          break;
        }
        at += 4 + size;
      }
      // The flags add up as 0 or 1: two marked sizes with a plain offset need 16 bytes. A longer
      // field is accepted and its rest ignored.
      const size_t needed = 8 * (need_uncompressed + need_compressed + need_offset);
      if (!field || field->second < needed) {
        return fail("ZIP64 extra field of entry " + entry.name + " is missing or too short");
      }
      const unsigned char* value = field->first;
      if (need_uncompressed) entry.uncompressed_size = rd64(value), value += 8;
      if (need_compressed) entry.compressed_size = rd64(value), value += 8;
      if (need_offset) entry.local_header_offset = rd64(value);
    }

    // A header at 100 with a 5-byte name and 20 bytes of data ends at 100 + 30 + 5 + 20 = 155 at
    // the earliest. A next header at 155 is accepted, one at 154 is an overlap.
    least_ends.push_back(
        saturating_add(entry.local_header_offset,
                       saturating_add(kLocalHeaderSize + name_size, entry.compressed_size)));
    archive.entries_.push_back(std::move(entry));
    pos += kCentralHeaderSize + name_size + extra_size + comment_size;
  }

  // No two entries may share bytes. Entries that all point at one large
  // stream would each decode it again: a few megabytes of directory would
  // take hours to extract. Sorted by local header, each entry has to end
  // before the next one begins; open_entry checks the same once the local
  // header's extra field, and so the exact end, is known.
  const std::vector<ZipEntry>& entries = archive.entries_;
  // Indexes are sorted rather than entries, so that entries_ keeps directory order, on which the
  // index arguments of open_entry and read_entry rely.
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    // Ties in directory order, so that the pair reported is always the same.
    return std::pair(entries[a].local_header_offset, a) <
           std::pair(entries[b].local_header_offset, b);
  });
  // Maps an entry to the one whose local header comes next in the file; the last one keeps
  // kNoEntry.
  archive.following_.assign(entries.size(), kNoEntry);
  // Comparing neighbours is enough: with sorted offsets, an entry that reaches into a later one
  // also reaches into its direct successor.
  for (size_t k = 1; k < order.size(); ++k) {
    const size_t before = order[k - 1];
    const size_t after = order[k];
    if (entries[after].local_header_offset < least_ends[before]) {
      return fail("entries " + entries[before].name + " and " + entries[after].name + " overlap");
    }
    archive.following_[before] = after;
  }

  // An empty offset marks an entry that has not passed open_entry yet.
  archive.data_offsets_.assign(archive.entries_.size(), std::nullopt);
  archive.source_ = std::move(source);
  return archive;
}

// Makes the checks that need the local header and returns a copy of the entry without reading its
// data. Encryption and unsupported methods are refused here rather than in open, so the other
// entries of such an archive remain readable.
Result<ZipEntry> ZipArchive::open_entry(size_t index) {
  auto fail = [&](std::string message) {
    return invalid_zip_error(path_, ZipError{std::move(message)});
  };
  if (index >= entries_.size()) {
    return fail("entry index " + std::to_string(index) + " is out of range");
  }
  const ZipEntry& entry = entries_[index];
  if (entry.flags & kZipFlagEncrypted) {
    return fail("encrypted entry " + entry.name + " is not supported");
  }
  if (entry.method != kZipMethodStored && entry.method != kZipMethodDeflate) {
    return fail("unsupported compression method " + std::to_string(entry.method) + " for entry " +
                entry.name);
  }
  // Stored data is copied as it is, and read_entry runs its loop on the compressed size alone.
  if (entry.method == kZipMethodStored && entry.compressed_size != entry.uncompressed_size) {
    return fail("stored entry " + entry.name + " has differing compressed and uncompressed sizes");
  }

  // Entry data lies before the central directory.
  const uint64_t limit = central_directory_offset_;
  const uint64_t header_offset = entry.local_header_offset;
  // With the directory at 1000, a header at 970 just fits its 30 bytes and one at 971 does not.
  if (header_offset > limit || limit - header_offset < kLocalHeaderSize) {
    return fail("local header of entry " + entry.name + " lies outside the archive");
  }
  unsigned char header[kLocalHeaderSize];
  if (auto status = source_->read_at(header_offset, header, sizeof header); !status.ok()) {
    return io_error(path_, std::move(status).error());
  }
  if (rd32(header) != kLocalHeaderSignature) {
    return fail("local header of entry " + entry.name + " has a bad signature");
  }
  // The lengths are read again because the local extra field may differ from the central one, and
  // the data offset depends on it. Sizes, method and CRC are still taken from the central
  // directory.
  const uint64_t name_size = rd16(header + 26);
  const uint64_t extra_size = rd16(header + 28);
  const uint64_t name_offset = header_offset + kLocalHeaderSize;
  if (limit - name_offset < name_size + extra_size) {
    return fail("local header of entry " + entry.name + " lies outside the archive");
  }
  std::string raw_name(static_cast<size_t>(name_size), '\0');
  if (auto status = source_->read_at(name_offset, raw_name.data(), raw_name.size()); !status.ok()) {
    return io_error(path_, std::move(status).error());
  }
  // Both names are decoded the same way, so this compares the stored bytes.
  if (decode_name(raw_name, entry.flags) != entry.name) {
    // A local name that does not decode gives nullopt, which equals no string, so it ends here
    // too.
    return fail("local header name of entry " + entry.name +
                " does not match the central directory");
  }
  const uint64_t data_offset = name_offset + name_size + extra_size;
  if (entry.compressed_size > limit - data_offset) {
    return fail("data of entry " + entry.name + " lies outside the archive");
  }
  // Now the local extra field counts as well. If the entry from the example in open has 10 such
  // bytes, its data ends at 165, and a next header at 160, which open let pass, is refused.
  if (const size_t next = following_[index]; next != kNoEntry) {
    const uint64_t next_header = entries_[next].local_header_offset;
    if (data_offset > next_header || entry.compressed_size > next_header - data_offset) {
      return fail("entries " + entry.name + " and " + entries_[next].name + " overlap");
    }
  }
  // Stored only after the last check, so that read_entry can skip them all when an offset is
  // present.
  data_offsets_[index] = data_offset;
  return entry;
}

// Hands blocks to the sink in order as they are decoded; the sink must treat them as provisional
// until Ok is returned. Each call starts again at the entry's first byte, so an entry can be read
// more than once.
os::IoStatus ZipArchive::read_entry(size_t index, const ZipSink& sink) {
  if (index >= entries_.size()) {
    return data_error("entry index " + std::to_string(index) + " is out of range");
  }
  if (!data_offsets_[index]) {
    auto opened = open_entry(index);
    if (!opened.ok()) {
      // The sink interface speaks IoError, so the error is narrowed: an Io error gives up its
      // source, and others become InvalidData with their text.
      ManagerError error = std::move(opened).error();
      if (auto* io = error.as<err::Io>()) return std::move(io->source);
      if (auto* zip = error.as<err::InvalidZip>()) return data_error(zip->source.message);
      return data_error(format_manager_error(error));
    }
  }
  const ZipEntry& entry = entries_[index];
  uint64_t offset = *data_offsets_[index];
  in_buffer_.resize(kBlockSize);
  out_buffer_.resize(kBlockSize);

  uint32_t crc = 0;
  uint64_t produced_total = 0;
  auto deliver = [&](const unsigned char* data, size_t size) -> os::IoStatus {
    // Tested before the sink is called, so a stream that expands past its declared size is cut off
    // at the block that crosses it. With 100,000 bytes declared, a first block of 65536 leaves
    // 34464, and a second of 40000 is refused undelivered.
    if (size > entry.uncompressed_size - produced_total) {
      return data_error("entry " + entry.name + " holds more data than its declared size of " +
                        std::to_string(entry.uncompressed_size) + " bytes");
    }
    produced_total += size;
    // The checksum is carried from block to block. A block is at most 64 KiB, so the cast loses
    // nothing.
    crc = static_cast<uint32_t>(::crc32(crc, data, static_cast<uInt>(size)));
    return sink(reinterpret_cast<const char*>(data), size);
  };

  if (entry.method == kZipMethodStored) {
    // A stored entry of 150,000 bytes arrives in blocks of 65536, 65536 and 18928.
    for (uint64_t remaining = entry.compressed_size; remaining > 0;) {
      const size_t size = static_cast<size_t>(std::min<uint64_t>(remaining, kBlockSize));
      if (auto status = source_->read_at(offset, out_buffer_.data(), size); !status.ok()) {
        return status;
      }
      if (auto status = deliver(out_buffer_.data(), size); !status.ok()) return status;
      offset += size;
      remaining -= size;
    }
  } else if (entry.compressed_size > 0 || entry.uncompressed_size > 0) {
    // (Some writers store an empty file as Deflate with no data at all.)
    InflateStream stream;
    // Negative window bits select raw Deflate, because ZIP data carries no zlib header or trailer.
    if (inflateInit2(&stream.zs, -MAX_WBITS) != Z_OK) {
      return data_error("cannot start decompressing entry " + entry.name);
    }
    stream.started = true;
    z_stream& zs = stream.zs;
    uint64_t remaining = entry.compressed_size;
    for (bool done = false; !done;) {
      // Refilled only when zlib has used up its input: next_in points into in_buffer_, and an
      // earlier read would overwrite unread bytes. With nothing left to read, inflate still runs,
      // as it may hold pending output.
      if (zs.avail_in == 0 && remaining > 0) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(remaining, kBlockSize));
        if (auto status = source_->read_at(offset, in_buffer_.data(), size); !status.ok()) {
          return status;
        }
        offset += size;
        remaining -= size;
        zs.next_in = in_buffer_.data();
        zs.avail_in = static_cast<uInt>(size);
      }
      zs.next_out = out_buffer_.data();
      zs.avail_out = static_cast<uInt>(kBlockSize);
      const int rc = inflate(&zs, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        // The output of this last pass is still delivered below, since the flag is tested only at
        // the top of the loop.
        done = true;
      } else if (rc == Z_BUF_ERROR) {
        // No progress was possible: all input is used and the stream is
        // not finished.
        return data_error("compressed data of entry " + entry.name + " ends early");
      } else if (rc != Z_OK) {
        std::string message = "corrupt compressed data in entry " + entry.name;
        // msg can be null, and a null pointer must not be appended to a string.
        if (zs.msg) message += std::string(": ") + zs.msg;
        return data_error(std::move(message));
      }
      const size_t produced = kBlockSize - zs.avail_out;
      if (produced > 0) {
        if (auto status = deliver(out_buffer_.data(), produced); !status.ok()) return status;
      }
    }
  }

  // deliver has already refused any excess, so only a shortfall gets here. It is tested before the
  // CRC so that short data is reported by its sizes.
  if (produced_total != entry.uncompressed_size) {
    return data_error("entry " + entry.name + " holds " + std::to_string(produced_total) +
                      " bytes instead of its declared " + std::to_string(entry.uncompressed_size));
  }
  // Without any data crc is still 0, so an empty entry must declare a CRC of 0.
  if (crc != entry.crc32) {
    return data_error("CRC-32 mismatch in entry " + entry.name + ": expected " +
                      hex32(entry.crc32) + ", got " + hex32(crc));
  }
  return Ok{};
}

}  // namespace vq
