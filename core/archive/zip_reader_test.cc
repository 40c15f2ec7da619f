/*
 * Builds archives in memory from a TestArchive layout, opens them through ZipArchive and compares
 * entries, data or the exact error text with what the layout implies. Fields of the layout
 * override single header values, so a case carries a chosen fault in an otherwise regular archive.
 * Data usually flows from build_zip through open_bytes to read_all, while refusals go through
 * zip_message, which relies on the label that open_bytes sets. Faults are grouped by the stage
 * that must find them: opening the archive, opening an entry, or streaming its data. Messages are
 * compared whole, so rewording one in the reader breaks a test here. The tests share no state and
 * can run in any order.
 */
#include "core/archive/zip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os/fs.h"
#include "tests/support/zip_writer.h"

namespace vq {
namespace {

using testing::build_zip;
using testing::crc_of;
using testing::deflate_raw;
using testing::TestArchive;
using testing::TestEntry;

// The label must stay the same as the path zip_message expects. The bytes are taken by value and
// moved on, so a caller that still needs its string passes a copy.
Result<ZipArchive> open_bytes(std::string bytes) {
  return ZipArchive::open_memory(std::move(bytes), "pack.zip");
}

// An error of another kind comes back as text instead of stopping the test, so the caller's
// comparison fails and prints the error that really occurred. The archive path is checked here
// once for all callers.
std::string zip_message(const ManagerError& error) {
  const auto* zip = error.as<err::InvalidZip>();
  if (!zip) return "not InvalidZip: " + format_manager_error(error);
  EXPECT_EQ(zip->path, std::filesystem::path("pack.zip"));
  return zip->source.message;
}

// Reads an entry whole, checking that the blocks stay bounded.
os::IoResult<std::string> read_all(ZipArchive& archive, size_t index) {
  std::string out;
  // A block of size 0 is a failure too, so an empty entry has to finish without calling the sink
  // with nothing.
  auto status = archive.read_entry(index, [&](const char* data, size_t size) -> os::IoStatus {
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, 64u * 1024);
    out.append(data, size);
    return Ok{};
  });
  // The blocks gathered before a fault are dropped: the caller gets the whole entry or the error,
  // not a partial text.
  if (!status.ok()) return std::move(status).error();
  return out;
}

// A linear congruential generator with a fixed seed: the same size gives the same bytes in each
// run, and a shorter result is a prefix of a longer one. The top byte is used because the low bits
// of such a generator repeat after short periods. Deflate can hardly shrink this data, so the
// compressed stream stays long as well.
std::string pseudo_random(size_t size) {
  std::string out(size, '\0');
  uint32_t x = 12345;
  for (char& c : out) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

TEST(ZipReader, ReadsStoredAndDeflatedEntriesOfEverySize) {
  // The sizes cover no data, one byte, and data beyond the 64 KiB block limit: 200000 bytes need
  // at least four blocks and 150000 at least three. The run of one letter expands greatly from
  // little input, while the pseudo-random text needs much input for its output.
  const std::vector<std::string> contents = {"", "x", std::string(200000, 'a'),
                                             pseudo_random(150000)};
  TestArchive layout;
  for (size_t i = 0; i < contents.size(); ++i) {
    // Both methods get the same contents, which gives eight entries named from f0-0 to f3-8.
    for (uint16_t method : {kZipMethodStored, kZipMethodDeflate}) {
      TestEntry e;
      e.name = "f" + std::to_string(i) + "-" + std::to_string(method);
      e.data = contents[i];
      e.method = method;
      layout.entries.push_back(e);
    }
  }
  auto archive = open_bytes(build_zip(layout));
  ASSERT_TRUE(archive.ok()) << format_manager_error(archive.error());
  ASSERT_EQ(archive->entries().size(), layout.entries.size());
  for (size_t i = 0; i < layout.entries.size(); ++i) {
    const ZipEntry& e = archive->entries()[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, layout.entries[i].name);
    EXPECT_EQ(e.method, layout.entries[i].method);
    EXPECT_EQ(e.uncompressed_size, layout.entries[i].data.size());
    EXPECT_EQ(e.crc32, crc_of(layout.entries[i].data));
    EXPECT_FALSE(e.is_directory);
    EXPECT_FALSE(e.unix_mode);
    ASSERT_TRUE(archive->open_entry(i).ok());
    auto data = read_all(*archive, i);
    ASSERT_TRUE(data.ok()) << os::io_error_text(data.error());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 200000 bytes, as EXPECT_EQ
    // would.
    EXPECT_TRUE(*data == layout.entries[i].data);
  }
}

TEST(ZipReader, ReadsEntryWithoutOpeningItFirstAndTwice) {
  TestArchive layout;
  layout.entries.push_back({.name = "a.txt", .data = "hello", .method = kZipMethodDeflate});
  auto archive = open_bytes(build_zip(layout));
  ASSERT_TRUE(archive.ok());
  // The first round makes read_entry open the entry itself, the second finds it already opened.
  // Both must decode from the start of the data, so no decoder state or position may survive a
  // read.
  for (int round = 0; round < 2; ++round) {
    auto data = read_all(*archive, 0);
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(*data, "hello");
  }
}

TEST(ZipReader, FindsEndRecordBehindComments) {
  // The last comment holds a fake end-record signature that must be skipped.
  std::string fake = "PK\x05\x06";
  // The fake is 34 bytes long, enough for a complete 22-byte end record, and a search from the end
  // of the file meets it before the real one. Its comment length field would read "zz", 0x7A7A or
  // 31354, while just 12 bytes follow, so the signature alone must not be accepted.
  fake += std::string(30, 'z');
  // 65535 is the longest comment the 16-bit length field can express, which puts the real end
  // record as far from the end of the file as the format allows.
  for (const std::string& comment : {std::string("release build"), std::string(65535, 'c'), fake}) {
    TestArchive layout;
    layout.comment = comment;
    layout.entries.push_back({.name = "a.txt", .data = "abc"});
    auto archive = open_bytes(build_zip(layout));
    ASSERT_TRUE(archive.ok()) << format_manager_error(archive.error());
    ASSERT_EQ(archive->entries().size(), 1u);
    auto data = read_all(*archive, 0);
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(*data, "abc");
  }
}

TEST(ZipReader, ReadsZip64EndRecordAndExtraField) {
  TestArchive layout;
  layout.zip64_end = true;
  // A plain entry comes first so that big.bin starts at an offset above 0, and an offset lost
  // while reading the ZIP64 values would show below.
  layout.entries.push_back({.name = "small.txt", .data = "plain"});
  layout.entries.push_back({.name = "big.bin",
                            .data = pseudo_random(70000),
                            .method = kZipMethodDeflate,
                            .zip64_extra = true});
  auto archive = open_bytes(build_zip(layout));
  ASSERT_TRUE(archive.ok()) << format_manager_error(archive.error());
  ASSERT_EQ(archive->entries().size(), 2u);
  const ZipEntry& big = archive->entries()[1];
  EXPECT_EQ(big.uncompressed_size, 70000u);
  // Deflating the data again gives the expected size, which holds as long as build_zip compresses
  // with the same settings as deflate_raw.
  EXPECT_EQ(big.compressed_size, deflate_raw(layout.entries[1].data).size());
  EXPECT_GT(big.local_header_offset, 0u);
  auto data = read_all(*archive, 1);
  ASSERT_TRUE(data.ok()) << os::io_error_text(data.error());
  EXPECT_TRUE(*data == layout.entries[1].data);
}

TEST(ZipReader, TakesSizesFromCentralDirectoryWithDataDescriptor) {
  TestArchive layout;
  layout.entries.push_back({.name = "d.txt",
                            .data = std::string(5000, 'q'),
                            .method = kZipMethodDeflate,
                            .data_descriptor = true});
  // Stored data has no end mark of its own, unlike a Deflate stream, so the reader can tell where
  // this entry stops just from the size in the central directory.
  layout.entries.push_back({.name = "e.txt", .data = "stored", .data_descriptor = true});
  auto archive = open_bytes(build_zip(layout));
  ASSERT_TRUE(archive.ok());
  EXPECT_TRUE(archive->entries()[0].flags & kZipFlagDataDescriptor);
  auto d = read_all(*archive, 0);
  ASSERT_TRUE(d.ok()) << os::io_error_text(d.error());
  EXPECT_EQ(*d, std::string(5000, 'q'));
  auto e = read_all(*archive, 1);
  ASSERT_TRUE(e.ok()) << os::io_error_text(e.error());
  EXPECT_EQ(*e, "stored");
}

TEST(ZipReader, DecodesNamesByEncodingFlag) {
  struct Case {
    std::string raw;
    uint16_t flags;
    std::string name;
  };
  // Without the UTF-8 flag the name grows while it is decoded: the four CP437 bytes of the second
  // case become eight UTF-8 bytes. The check against the local header therefore cannot compare the
  // decoded name with the raw local bytes. Names with the flag must come through unchanged.
  const std::vector<Case> cases = {
      {"plain/a.txt", 0, "plain/a.txt"},
      // CP437: 0x80 is U+00C7, 0x81 U+00FC, 0xE1 U+00DF, 0xFF U+00A0.
      {"\x80\x81\xE1\xFF.txt", 0, "\xC3\x87\xC3\xBC\xC3\x9F\xC2\xA0.txt"},
      {"\xB0\xF4", 0, "\xE2\x96\x91\xE2\x8C\xA0"},  // U+2591 U+2320
      {"\xC3\xA9t\xC3\xA9.txt", kZipFlagUtf8, "\xC3\xA9t\xC3\xA9.txt"},
      {"\xE6\x97\xA5\xE6\x9C\xAC/", kZipFlagUtf8, "\xE6\x97\xA5\xE6\x9C\xAC/"},
  };
  TestArchive layout;
  for (const Case& c : cases) layout.entries.push_back({.name = c.raw, .flags = c.flags});
  auto archive = open_bytes(build_zip(layout));
  ASSERT_TRUE(archive.ok());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(archive->entries()[i].name, cases[i].name);
    // The local header holds the same bytes, so opening succeeds.
    EXPECT_TRUE(archive->open_entry(i).ok());
  }
}

TEST(ZipReader, RefusesNameFlaggedUtf8ThatIsNot) {
  TestArchive layout;
  // The byte 0xFF occurs nowhere in valid UTF-8. The whole archive is refused, not just the entry,
  // and the message gives the entry's index because there is no valid name to print.
  layout.entries.push_back({.name = "bad\xFF.txt", .flags = kZipFlagUtf8});
  auto archive = open_bytes(build_zip(layout));
  ASSERT_FALSE(archive.ok());
  EXPECT_EQ(zip_message(archive.error()),
            "central directory entry 0 has a name that is not valid UTF-8");
}

TEST(ZipReader, ReportsUnixModeAndFolders) {
  struct Case {
    std::string name;
    uint16_t made_by;
    uint32_t external;
    std::optional<uint32_t> mode = std::nullopt;
    bool symlink;
    bool directory;
  };
  // The high byte of made_by is the host system, 3 for Unix, and the high word of external holds
  // st_mode. For "link", 0120777 is S_IFLNK (0120000) with permissions 0777. A Unix host with a
  // zero high word, as in "unix-no-bits", gives no mode rather than mode 0. "dos/" has no mode
  // either and counts as a folder by its trailing slash.
  const std::vector<Case> cases = {
      {"link", 0x031E, 0120777u << 16, 0120777u, true, false},
      {"file.sh", 0x031E, (0100755u << 16) | 0x20, 0100755u, false, false},
      {"dir/", 0x031E, (040755u << 16) | 0x10, 040755u, false, true},
      {"dos/", 20, 0x10, std::nullopt, false, true},
      // A Windows host stores no Unix bits, even when the high word is set.
      {"win.txt", 0x0A14, 0120777u << 16, std::nullopt, false, false},
      {"unix-no-bits", 0x031E, 0x20, std::nullopt, false, false},
  };
  TestArchive layout;
  for (const Case& c : cases) {
    layout.entries.push_back(
        {.name = c.name, .data = "", .made_by = c.made_by, .external = c.external});
  }
  auto archive = open_bytes(build_zip(layout));
  ASSERT_TRUE(archive.ok());
  for (size_t i = 0; i < cases.size(); ++i) {
    const ZipEntry& e = archive->entries()[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.unix_mode, cases[i].mode);
    EXPECT_EQ(zip_entry_is_symlink(e), cases[i].symlink);
    EXPECT_EQ(e.is_directory, cases[i].directory);
  }
}

TEST(ZipReader, RefusesEntriesItCannotOpen) {
  struct Case {
    const char* label;
    TestEntry entry;
    std::string message;
  };
  // The order of checks matters for "aes.txt", which is encrypted and also has an unsupported
  // method: encryption must be reported. In "local name longer" the name "a" is a prefix of "ab",
  // so comparing just the first bytes would miss the mismatch.
  std::vector<Case> cases = {
      {"encrypted",
       {.name = "secret.txt", .data = "x", .flags = kZipFlagEncrypted},
       "encrypted entry secret.txt is not supported"},
      {"aes",
       {.name = "aes.txt", .data = "x", .method = 99, .flags = kZipFlagEncrypted},
       "encrypted entry aes.txt is not supported"},
      {"method 99",
       {.name = "m.bin", .data = "x", .method = 99},
       "unsupported compression method 99 for entry m.bin"},
      {"bzip2",
       {.name = "b.bin", .data = "x", .method = 12},
       "unsupported compression method 12 for entry b.bin"},
      {"name mismatch",
       {.name = "good.txt", .data = "x", .local_name = "evil.txt"},
       "local header name of entry good.txt does not match the central directory"},
      {"local name longer",
       {.name = "a", .data = "x", .local_name = "ab"},
       "local header name of entry a does not match the central directory"},
      {"stored sizes differ",
       {.name = "s.txt", .data = "abc", .compressed_size = 2},
       "stored entry s.txt has differing compressed and uncompressed sizes"},
      {"offset past directory",
       {.name = "o.txt", .data = "x", .local_offset = 1u << 20},
       "local header of entry o.txt lies outside the archive"},
      {"offset not at a header",
       {.name = "h.txt", .data = "x", .local_offset = 4},
       "local header of entry h.txt has a bad signature"},
      {"data past directory",
       {.name = "big.txt", .data = "x", .uncompressed_size = 1000, .compressed_size = 1000},
       "data of entry big.txt lies outside the archive"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestArchive layout;
    layout.entries.push_back(c.entry);
    auto archive = open_bytes(build_zip(layout));
    // Opening the archive must still succeed, so that one unreadable entry does not block access
    // to the others.
    ASSERT_TRUE(archive.ok()) << format_manager_error(archive.error());
    auto opened = archive->open_entry(0);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(zip_message(opened.error()), c.message);
    // The formatted error puts the archive path before the message. The plain IoError from
    // read_entry below carries no path, so its text is the bare message.
    EXPECT_EQ(format_manager_error(opened.error()), "pack.zip: " + c.message);
    // Streaming without opening reports the same fault as bad data.
    auto data = read_all(*archive, 0);
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.error().kind, os::IoKind::InvalidData);
    EXPECT_EQ(data.error().message, c.message);
  }
}

TEST(ZipReader, ChecksEntryDataWhileStreaming) {
  const std::string text(100000, 'k');
  const std::string deflated = deflate_raw(text);
  std::string corrupt = deflated;
  // Deflate takes bits from the low end of a byte: bit 0 of 0xFF marks the final block and bits 1
  // and 2 give type 3.
  corrupt[0] = static_cast<char>(0xFF);  // block type 3 does not exist
  struct Case {
    const char* label;
    TestEntry entry;
    std::string message;
  };
  // The wrong sizes 99999 and 100001 miss the true 100000 by one, so a limit that is off by one
  // shows up in either direction. The "corrupt stream" message ends in zlib's own wording, which
  // makes that case depend on the inflate library.
  std::vector<Case> cases = {
      {"stored crc",
       {.name = "s.txt", .data = "abc", .crc = 0x12345678},
       "CRC-32 mismatch in entry s.txt: expected 12345678, got 352441c2"},
      {"deflate crc",
       {.name = "d.txt", .data = text, .method = kZipMethodDeflate, .crc = 1},
       "CRC-32 mismatch in entry d.txt: expected 00000001, got " +
           [&] {
             // Eight hex digits and the terminating zero. The padding to eight digits must match
             // the reader's format, as in 00000001 for the expected value 1.
             char hex[9];
             std::snprintf(hex, sizeof hex, "%08x", crc_of(text));
             return std::string(hex);
           }()},
      {"inflates beyond size",
       {.name = "bomb", .data = text, .method = kZipMethodDeflate, .uncompressed_size = 99999},
       "entry bomb holds more data than its declared size of 99999 bytes"},
      {"inflates short",
       {.name = "short", .data = text, .method = kZipMethodDeflate, .uncompressed_size = 100001},
       "entry short holds 100000 bytes instead of its declared 100001"},
      {"truncated stream",
       {.name = "cut",
        .data = text,
        .method = kZipMethodDeflate,
        .payload = deflated.substr(0, deflated.size() - 3)},
       "compressed data of entry cut ends early"},
      {"empty deflate with size",
       {.name = "none", .data = "abc", .method = kZipMethodDeflate, .payload = ""},
       "compressed data of entry none ends early"},
      {"corrupt stream",
       {.name = "bad", .data = text, .method = kZipMethodDeflate, .payload = corrupt},
       "corrupt compressed data in entry bad: invalid block type"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestArchive layout;
    layout.entries.push_back(c.entry);
    auto archive = open_bytes(build_zip(layout));
    ASSERT_TRUE(archive.ok()) << format_manager_error(archive.error());
    // These faults appear only once the data is decoded, so open_entry has to accept the entry and
    // the error must come from the stream.
    ASSERT_TRUE(archive->open_entry(0).ok());
    auto data = read_all(*archive, 0);
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.error().kind, os::IoKind::InvalidData);
    EXPECT_EQ(data.error().message, c.message);
  }
}

TEST(ZipReader, AcceptsEmptyDeflateEntryWithoutData) {
  TestArchive layout;
  // Even empty data normally deflates to a short final block, so zero compressed bytes are not a
  // valid stream. The reader has to accept them when the declared size is 0 as well; with a
  // declared size of 3 the same payload "ends early" in the test above.
  layout.entries.push_back({.name = "empty", .method = kZipMethodDeflate, .payload = ""});
  auto archive = open_bytes(build_zip(layout));
  ASSERT_TRUE(archive.ok());
  auto data = read_all(*archive, 0);
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(*data, "");
}

TEST(ZipReader, StopsAtSinkError) {
  TestArchive layout;
  // 300000 bytes take at least five blocks of 64 KiB, so a count of one call proves that the
  // stream stopped at the error instead of going on to the next block.
  layout.entries.push_back({.name = "a", .data = std::string(300000, 'a')});
  auto archive = open_bytes(build_zip(layout));
  ASSERT_TRUE(archive.ok());
  int calls = 0;
  auto status = archive->read_entry(0, [&](const char*, size_t) -> os::IoStatus {
    ++calls;
    return os::make_io_error(os::IoKind::Other, "disk full");
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "disk full");
  EXPECT_EQ(calls, 1);
}

TEST(ZipReader, RefusesDamagedDirectories) {
  TestArchive good;
  // Long names, so that the directory could hold a third entry header.
  good.entries.push_back({.name = "first-entry-with-a-long-name.txt", .data = "abc"});
  good.entries.push_back({.name = "second-entry-with-a-long-name.txt", .data = "def"});
  const std::string bytes = build_zip(good);

  // A central directory header has 46 fixed bytes, and the two names add 32 and 33, so the
  // directory is at least 157 bytes long. Three bare headers need 138, so a count of 3 passes the
  // capacity check and the fault is found at entry 2. The count 65535 fails the capacity check
  // itself.
  TestArchive too_many = good;
  too_many.declared_entries = 3;
  TestArchive way_too_many = good;
  way_too_many.declared_entries = 0xFFFF;
  TestArchive bad_offset = good;
  bad_offset.directory_offset = 1u << 30;
  TestArchive shifted = good;
  // Offset 2 lies inside the file, so the range check passes and the missing header signature has
  // to give the fault away.
  shifted.directory_offset = 2;

  std::string bad_locator = build_zip(TestArchive{.entries = good.entries, .zip64_end = true});
  // The top byte of the locator's record offset.
  const size_t locator_offset = bad_locator.size() - 22 - 20;
  // The locator is 20 bytes long and sits right before the 22-byte end record, which has no
  // comment here. Its record offset is little-endian in bytes 8 to 15, so changing byte 15 moves
  // the offset far beyond any file size.
  bad_locator[locator_offset + 15] = '\x7F';
  std::string bad_zip64_record = build_zip(TestArchive{.entries = good.entries, .zip64_end = true});
  // The 56-byte ZIP64 record comes right before the locator. This overwrites the first byte of its
  // signature while the locator still points at it.
  bad_zip64_record[bad_zip64_record.size() - 22 - 20 - 56] = 'X';
  std::string multi_disk = bytes;
  // Byte 4 of the end record is the low byte of the disk number, which is 0 in an archive of one
  // part.
  multi_disk[multi_disk.size() - 22 + 4] = 1;

  struct Case {
    const char* label;
    std::string bytes;
    std::string message;
  };
  // Losing the last byte leaves 21 of the end record's 22 bytes, so its signature no longer
  // counts. Cutting 10 bytes off the front leaves the recorded directory offset 10 too high, so
  // the directory would run into the end record.
  const std::vector<Case> cases = {
      {"empty", "", "file is too small to be a ZIP archive"},
      {"not a zip", std::string(1000, 'x'), "end of central directory record not found"},
      {"end record cut", bytes.substr(0, bytes.size() - 1),
       "end of central directory record not found"},
      {"front cut", bytes.substr(10), "central directory lies outside the file"},
      {"count beyond directory", build_zip(too_many), "central directory entry 2 is truncated"},
      {"count beyond capacity", build_zip(way_too_many),
       "the end record declares 65535 entries, more than the central directory can hold"},
      {"directory offset", build_zip(bad_offset), "central directory lies outside the file"},
      {"directory signature", build_zip(shifted), "central directory entry 0 has a bad signature"},
      {"zip64 locator", bad_locator, "ZIP64 end of central directory record lies outside the file"},
      {"zip64 record", bad_zip64_record, "ZIP64 end of central directory record not found"},
      {"multi disk", multi_disk, "multi-disk archives are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto archive = open_bytes(c.bytes);
    ASSERT_FALSE(archive.ok());
    EXPECT_EQ(zip_message(archive.error()), c.message);
  }
}

TEST(ZipReader, RefusesZip64EntryWithoutExtraField) {
  TestArchive layout;
  // 0xFFFFFFFF is the mark that the real size is in the ZIP64 extra field, not a size. Without
  // that field the size is unknown, so the archive is refused at opening, whereas a merely wrong
  // size such as 1000 is left to open_entry.
  layout.entries.push_back({.name = "a", .data = "x", .compressed_size = 0xFFFFFFFF});
  auto archive = open_bytes(build_zip(layout));
  ASSERT_FALSE(archive.ok());
  EXPECT_EQ(zip_message(archive.error()), "ZIP64 extra field of entry a is missing or too short");
}

TEST(ZipReader, RefusesEntriesThatShareBytes) {
  // One large stream that many directory entries point at: each would decode
  // it again. The first entry's bytes start at 0.
  const std::string bulk(1 << 20, 'z');
  const uint64_t bulk_compressed_size = deflate_raw(bulk).size();
  const uint32_t bulk_crc = crc_of(bulk);
  TestArchive bomb;
  bomb.entries.push_back({.name = "0.bin", .data = bulk, .method = kZipMethodDeflate});
  // The other 19999 entries add no data of their own but claim the first stream, with matching
  // name, sizes and CRC-32. Decoding them all would yield about 19.5 GiB from a small file, and
  // nothing but the overlap gives them away.
  for (int i = 1; i < 20000; ++i) {
    bomb.entries.push_back({.name = "0.bin",
                            .method = kZipMethodDeflate,
                            .payload = "",
                            .crc = bulk_crc,
                            .uncompressed_size = bulk.size(),
                            .compressed_size = bulk_compressed_size,
                            .local_offset = 0});
  }
  TestArchive shared_header;
  shared_header.entries.push_back({.name = "a.txt", .data = "aaa"});
  shared_header.entries.push_back({.name = "b.txt", .data = "bbb"});
  // The name equals that of the entry at offset 0, so a comparison with the local header would
  // succeed and the shared bytes are the sole fault.
  shared_header.entries.push_back({.name = "a.txt", .data = "ccc", .local_offset = 0});
  TestArchive data_into_next;
  data_into_next.entries.push_back({.name = "long.txt",
                                    .data = "0123456789",
                                    .method = kZipMethodDeflate,
                                    .compressed_size = 200});
  // The claimed 200 bytes run past the header of next.txt and past the start of the central
  // directory too. The overlap is what opening must report.
  data_into_next.entries.push_back({.name = "next.txt", .data = "n"});
  // Directory order is not file order: the last entry's header lies inside
  // the data of the first.
  TestArchive reordered;
  // The local header of a.txt takes 30 + 5 bytes, so its data fills bytes 35 to 134 and offset 40
  // falls inside. Comparing neighbours in directory order would check a.txt against b.txt and miss
  // this; the entries have to be compared in order of their offsets.
  reordered.entries.push_back({.name = "a.txt", .data = std::string(100, 'a')});
  reordered.entries.push_back({.name = "b.txt", .data = "b"});
  reordered.entries.push_back({.name = "c.txt", .data = "c", .local_offset = 40});

  struct Case {
    const char* label;
    TestArchive layout;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"many entries on one stream", bomb, "entries 0.bin and 0.bin overlap"},
      {"two entries on one header", shared_header, "entries a.txt and a.txt overlap"},
      {"data running into the next header", data_into_next,
       "entries long.txt and next.txt overlap"},
      {"header inside earlier data", reordered, "entries a.txt and c.txt overlap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The time limit, which includes building the archive, guards against comparing all pairs:
    // 20000 entries would make about 200 million comparisons.
    const auto start = std::chrono::steady_clock::now();
    auto archive = open_bytes(build_zip(c.layout));
    ASSERT_FALSE(archive.ok());
    EXPECT_EQ(zip_message(archive.error()), c.message);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

TEST(ZipReader, RefusesEntryWhoseLocalExtraFieldPushesItsDataIntoTheNext) {
  TestArchive layout;
  layout.entries.push_back({.name = "a.txt", .data = "aaaa"});
  layout.entries.push_back({.name = "b.txt", .data = "bbbb"});
  std::string bytes = build_zip(layout);
  // A local extra field of 8 bytes: entry a's data now starts 8 bytes later,
  // inside the header of entry b, which the central directory cannot show.
  bytes[28] = 8;
  auto archive = open_bytes(bytes);
  // By the central directory, entry a ends at 30 + 5 + 4 = 39, exactly where b begins, so opening
  // finds no overlap. With the extra field its data would fill bytes 43 to 46, which open_entry
  // learns from the local header.
  ASSERT_TRUE(archive.ok()) << format_manager_error(archive.error());
  auto first = archive->open_entry(0);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(zip_message(first.error()), "entries a.txt and b.txt overlap");
  // Refusing entry a must leave b readable, because b's own header and data are intact.
  auto second = read_all(*archive, 1);
  ASSERT_TRUE(second.ok()) << os::io_error_text(second.error());
  EXPECT_EQ(*second, "bbbb");
}

TEST(ZipReader, KeepsEntriesWithTheSameNameAndTheirOwnData) {
  TestArchive layout;
  // Entries are reached by index, so equal names must neither be merged nor return each other's
  // data. The empty entries have a header and no data, and such touching ranges must not count as
  // an overlap.
  layout.entries.push_back({.name = "same.txt", .data = "first"});
  layout.entries.push_back({.name = "empty/"});
  layout.entries.push_back(
      {.name = "same.txt", .data = "second", .method = kZipMethodDeflate, .data_descriptor = true});
  layout.entries.push_back({.name = "empty.txt"});
  auto archive = open_bytes(build_zip(layout));
  ASSERT_TRUE(archive.ok()) << format_manager_error(archive.error());
  const std::vector<std::string> expected = {"first", "", "second", ""};
  for (size_t i = 0; i < expected.size(); ++i) {
    auto data = read_all(*archive, i);
    ASSERT_TRUE(data.ok()) << os::io_error_text(data.error());
    EXPECT_EQ(*data, expected[i]);
  }
}

// Every truncation and every single-byte change of a valid archive is either
// read or refused; none may crash or read out of bounds (the sanitizer
// builds and the fuzzer watch the latter).
TEST(ZipReader, SurvivesEveryTruncationAndByteFlip) {
  TestArchive layout;
  layout.entries.push_back(
      {.name = "a.txt", .data = "hello hello hello", .method = kZipMethodDeflate});
  layout.entries.push_back({.name = "dir/", .made_by = 0x031E, .external = 040755u << 16});
  layout.entries.push_back({.name = "b", .data = "stored", .zip64_extra = true});
  layout.zip64_end = true;
  const std::string bytes = build_zip(layout);
  // Results are ignored because a changed byte may leave the archive readable, for example in a
  // field the reader does not use. Reading is tried even after open_entry has failed, so that path
  // is exercised too.
  auto exercise = [](std::string candidate) {
    auto archive = open_bytes(std::move(candidate));
    if (!archive.ok()) return;
    for (size_t i = 0; i < archive->entries().size(); ++i) {
      (void)archive->open_entry(i);
      (void)read_all(*archive, i);
    }
  };
  // A shortened file has lost the tail of its end record, so here refusal is required, not merely
  // tolerated.
  for (size_t size = 0; size < bytes.size(); ++size) {
    auto truncated = open_bytes(bytes.substr(0, size));
    EXPECT_FALSE(truncated.ok()) << size;
  }
  for (size_t at = 0; at < bytes.size(); ++at) {
    // Three values stand in for all 256: no bits, all bits, and the top bit alone, which suits
    // lengths, offsets and signed handling of bytes. Where the value equals the original byte, the
    // valid archive is simply read again.
    for (unsigned char value : {0x00, 0xFF, 0x80}) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(value);
      exercise(std::move(changed));
    }
  }
}

// Fails every read that touches the bytes [fail_begin, fail_end).
class FailingSource final : public ZipByteSource {
 public:
  FailingSource(std::string bytes, uint64_t fail_begin, uint64_t fail_end)
      : bytes_(std::move(bytes)), fail_begin_(fail_begin), fail_end_(fail_end) {}
  uint64_t size() const override { return bytes_.size(); }
  os::IoStatus read_at(uint64_t offset, void* buffer, size_t size) override {
    // Both ranges are half-open, so a read that ends exactly at fail_begin_ succeeds. With the
    // range 1000 to 1001, 100 bytes from offset 900 pass and 101 bytes fail.
    if (offset < fail_end_ && offset + size > fail_begin_) {
      return os::make_io_error(os::IoKind::Other, "device error");
    }
    std::memcpy(buffer, bytes_.data() + offset, size);
    return Ok{};
  }

 private:
  std::string bytes_;
  uint64_t fail_begin_;
  uint64_t fail_end_;
};

TEST(ZipReader, ReportsReadFaultsOfTheArchiveAsIo) {
  TestArchive layout;
  // The size keeps byte 1000 clear of all reads except those of the data, which begins at 35. The
  // end record search needs at most the last 65557 bytes of this file of about 100 KB, so it
  // starts far behind that byte.
  layout.entries.push_back({.name = "a.txt", .data = std::string(100000, 'a')});
  const std::string bytes = build_zip(layout);

  auto whole =
      ZipArchive::open(std::make_unique<FailingSource>(bytes, 0, bytes.size()), "pack.zip");
  ASSERT_FALSE(whole.ok());
  const auto* io = whole.error().as<err::Io>();
  ASSERT_TRUE(io);
  EXPECT_EQ(io->path, std::filesystem::path("pack.zip"));
  EXPECT_EQ(io->source.message, "device error");

  // Directory and local header readable, entry data not: the fault reaches
  // the stream unchanged.
  auto archive = ZipArchive::open(std::make_unique<FailingSource>(bytes, 1000, 1001), "pack.zip");
  ASSERT_TRUE(archive.ok());
  ASSERT_TRUE(archive->open_entry(0).ok());
  auto data = read_all(*archive, 0);
  ASSERT_FALSE(data.ok());
  // The kind must stay Other: InvalidData would blame the archive's contents for a fault of the
  // device.
  EXPECT_EQ(data.error().kind, os::IoKind::Other);
  EXPECT_EQ(data.error().message, "device error");
}

TEST(ZipReader, OpensArchiveFiles) {
  // Clock ticks in the folder name make a clash with the leftovers of an earlier run unlikely.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("vq-zip-test-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  TestArchive layout;
  layout.entries.push_back(
      {.name = "in/file.txt", .data = pseudo_random(100000), .method = kZipMethodDeflate});
  const std::filesystem::path path = dir / "pack.zip";
  ASSERT_TRUE(os::write_file(path, build_zip(layout)).ok());

  auto archive = ZipArchive::open_file(path);
  ASSERT_TRUE(archive.ok()) << format_manager_error(archive.error());
  EXPECT_EQ(archive->path(), path);
  auto data = read_all(*archive, 0);
  ASSERT_TRUE(data.ok());
  EXPECT_TRUE(*data == layout.entries[0].data);

  auto missing = ZipArchive::open_file(dir / "missing.zip");
  ASSERT_FALSE(missing.ok());
  const auto* io = missing.error().as<err::Io>();
  ASSERT_TRUE(io);
  EXPECT_EQ(io->path, dir / "missing.zip");
  EXPECT_EQ(io->source.kind, os::IoKind::NotFound);

  // The text is 9 bytes long, shorter than an end record, so the file opens but is refused as an
  // archive. That separates it from the missing file, which is an Io error.
  auto not_zip_path = dir / "text.zip";
  ASSERT_TRUE(os::write_file(not_zip_path, "just text").ok());
  auto not_zip = ZipArchive::open_file(not_zip_path);
  ASSERT_FALSE(not_zip.ok());
  EXPECT_TRUE(not_zip.error().is<err::InvalidZip>());

  std::error_code ignored;
  // The overload with an error code does not throw on a file system error, so trouble while
  // cleaning up cannot fail the test.
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace vq
