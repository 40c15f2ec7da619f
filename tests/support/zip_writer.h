// Test helper: a small ZIP writer for building test archives, including
// broken ones (mismatched names, wrong CRCs or sizes, odd flags and modes).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/archive/zip_reader.h"

namespace vq::testing {

// Builds a ZIP archive in memory as a byte string from plain descriptions of its entries.
// build_zip makes one pass over the entries, appending each local header and its data to the
// output while collecting the matching central directory records in a second string, then appends
// that directory and the end records. A value left unset is computed from the real content, and a
// set one replaces it, so a test can falsify one field while the others stay consistent.
struct TestEntry {
  std::string name = "";  // bytes as stored in both headers
  std::string data = "";  // uncompressed content
  uint16_t method = kZipMethodStored;
  uint16_t flags = 0;
  uint16_t made_by = 20;  // MS-DOS host, version 2.0
  uint32_t external = 0;
  std::optional<std::string> local_name = std::nullopt;  // a different local-header name
  // CRC and uncompressed size still come from `data`; the compressed size follows the length of
  // this string.
  std::optional<std::string> payload = std::nullopt;     // raw data instead of the encoded content
  std::optional<uint32_t> crc = std::nullopt;            // a recorded CRC other than the real one
  std::optional<uint64_t> uncompressed_size =
      std::nullopt;  // a recorded size other than the real one
  std::optional<uint64_t> compressed_size = std::nullopt;
  // Changes only the offset recorded in the directory; the local header stays where it was
  // written.
  std::optional<uint64_t> local_offset = std::nullopt;
  bool data_descriptor = false;  // zeros in the local header, a descriptor after the data
  // Affects the central directory record only; the local header keeps its 32-bit fields.
  bool zip64_extra = false;      // sizes and offset only in a ZIP64 extra field
};

struct TestArchive {
  std::vector<TestEntry> entries = {};
  std::string comment = "";
  bool zip64_end = false;  // ZIP64 end record and locator, all-ones in the end record
  // Replaces the recorded count only; all of `entries` are still written.
  std::optional<uint64_t> declared_entries = std::nullopt;
  std::optional<uint64_t> directory_offset = std::nullopt;
};

// Writes the low byte first, as ZIP requires, and drops bits above the low 16. put32 and put64
// build on this, so 0x04034b50 comes out as 50 4B 03 04.
inline void put16(std::string& out, uint64_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}
inline void put64(std::string& out, uint64_t v) {
  put32(out, v & 0xFFFFFFFF);
  put32(out, v >> 32);
}

// Negative window bits make zlib emit a bare deflate stream without its own header and checksum,
// which is the form ZIP stores.
inline std::string deflate_raw(const std::string& data) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The buffer must hold the whole result, because a single Z_FINISH call has to reach
  // Z_STREAM_END.
  std::string out(deflateBound(&zs, data.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline uint32_t crc_of(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string build_zip(const TestArchive& archive) {
  std::string out;
  std::string directory;
  for (const TestEntry& e : archive.entries) {
    const std::string payload =
        e.payload ? *e.payload : (e.method == kZipMethodDeflate ? deflate_raw(e.data) : e.data);
    const uint32_t crc = e.crc ? *e.crc : crc_of(e.data);
    const uint64_t size = e.uncompressed_size ? *e.uncompressed_size : e.data.size();
    const uint64_t csize = e.compressed_size ? *e.compressed_size : payload.size();
    // Read before the header is appended, so it is where this entry starts. After a first stored
    // entry named "a" with data "hi", the next offset is 30 + 1 + 2 = 33.
    const uint64_t offset = e.local_offset ? *e.local_offset : out.size();
    const uint16_t flags = e.flags | (e.data_descriptor ? kZipFlagDataDescriptor : 0);
    const std::string& local_name = e.local_name ? *e.local_name : e.name;

    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, flags);
    put16(out, e.method);
    put32(out, 0);  // time and date
    put32(out, e.data_descriptor ? 0 : crc);
    put32(out, e.data_descriptor ? 0 : csize);
    put32(out, e.data_descriptor ? 0 : size);
    put16(out, local_name.size());
    put16(out, 0);
    out += local_name;
    out += payload;
    if (e.data_descriptor) {
      put32(out, 0x08074b50);
      put32(out, crc);
      put32(out, csize);
      put32(out, size);
    }

    std::string extra;
    // The 24 counts three 8-byte values, and their order is fixed: uncompressed size, compressed
    // size, offset.
    if (e.zip64_extra) {
      put16(extra, 0x0001);
      put16(extra, 24);
      put64(extra, size);
      put64(extra, csize);
      put64(extra, offset);
    }
    put32(directory, 0x02014b50);
    put16(directory, e.made_by);
    put16(directory, 20);
    put16(directory, flags);
    put16(directory, e.method);
    put32(directory, 0);
    put32(directory, crc);
    // All-ones tells a reader to take the value from the ZIP64 extra field.
    put32(directory, e.zip64_extra ? 0xFFFFFFFF : csize);
    put32(directory, e.zip64_extra ? 0xFFFFFFFF : size);
    put16(directory, e.name.size());
    put16(directory, extra.size());
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, e.external);
    put32(directory, e.zip64_extra ? 0xFFFFFFFF : offset);
    directory += e.name;
    directory += extra;
  }
  // Must be taken before the directory is appended, while the output still ends where the
  // directory will begin.
  const uint64_t directory_offset =
      archive.directory_offset ? *archive.directory_offset : out.size();
  const uint64_t count =
      archive.declared_entries ? *archive.declared_entries : archive.entries.size();
  out += directory;
  if (archive.zip64_end) {
    // Saved before the record is written, since the locator that follows has to point back to it.
    const uint64_t record_offset = out.size();
    put32(out, 0x06064b50);
    // Length of the record after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, directory.size());
    put64(out, directory_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, record_offset);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // Without the ZIP64 end, put16 keeps only the low 16 bits, so a count of 65537 is recorded as 1.
  put16(out, archive.zip64_end ? 0xFFFF : count);
  put16(out, archive.zip64_end ? 0xFFFF : count);
  put32(out, archive.zip64_end ? 0xFFFFFFFF : directory.size());
  put32(out, archive.zip64_end ? 0xFFFFFFFF : directory_offset);
  put16(out, archive.comment.size());
  out += archive.comment;
  return out;
}

}  // namespace vq::testing
