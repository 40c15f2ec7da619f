// Throughput of sha256_file_hex on a 512 MiB file (warm page cache), to be
// compared with `openssl dgst -sha256` on the same file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/model/errors.h"
#include "core/model/paths.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFileSize = uint64_t{512} << 20;

// Creates the file once per process; VQ_BENCH_KEEP_FILE=1 keeps it (and
// prints its path) so that openssl can be timed on the same bytes.
class BigFile {
 public:
  BigFile() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("vq-sha256-bench-" + std::to_string(stamp));
    fs::create_directories(dir_);
    path_ = dir_ / "artifact.bin";
    std::ofstream out(path_, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint64_t state = 0x9e3779b97f4a7c15ull;
    for (uint64_t written = 0; written < kFileSize; written += block.size()) {
      for (char& c : block) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        c = static_cast<char>(state);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  ~BigFile() {
    const char* keep = std::getenv("VQ_BENCH_KEEP_FILE");
    if (keep != nullptr && std::string(keep) == "1") {
      std::fprintf(stderr, "kept %s\n", path_.string().c_str());
      return;
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path dir_;
  fs::path path_;
};

const BigFile& big_file() {
  static BigFile file;
  return file;
}

void BM_Sha256File512MiB(benchmark::State& state) {
  const fs::path& path = big_file().path();
  // Warm the page cache so that the disk is not measured.
  benchmark::DoNotOptimize(vq::sha256_file_hex(path));
  for (auto _ : state) {
    auto digest = vq::sha256_file_hex(path);
    if (!digest.ok()) {
      state.SkipWithError(vq::format_manager_error(digest.error()).c_str());
      break;
    }
    benchmark::DoNotOptimize(digest.value());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_Sha256File512MiB)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
