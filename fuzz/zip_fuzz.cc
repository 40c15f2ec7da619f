// Opens arbitrary bytes as a ZIP archive, then opens and streams every entry.
// Whatever the input, the reader must return an error or data, within the
// archive's bounds and the entries' declared sizes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/archive/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto archive = vq::ZipArchive::open_memory(std::string(reinterpret_cast<const char*>(data), size),
                                             "fuzz.zip");
  if (!archive.ok()) return 0;
  for (size_t i = 0; i < archive->entries().size(); ++i) {
    const vq::ZipEntry& entry = archive->entries()[i];
    (void)vq::zip_entry_is_symlink(entry);
    (void)archive->open_entry(i);
    uint64_t total = 0;
    volatile unsigned char mix = 0;
    auto status = archive->read_entry(i, [&](const char* block, size_t length) -> vq::os::IoStatus {
      // Touch both ends of the block so that the sanitizer checks it.
      if (length > 0) mix = mix ^ block[0] ^ block[length - 1];
      total += length;
      return vq::Ok{};
    });
    // A stream that succeeds delivers exactly the declared size.
    if (status.ok() && total != entry.uncompressed_size) __builtin_trap();
  }
  return 0;
}
