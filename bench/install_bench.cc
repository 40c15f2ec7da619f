// Installing a large ZIP mod package through the library (staging,
// extraction, manifest search, commit, leaf removal) against `unzip -q` of
// the same archive into an empty folder.
//
//   install_bench                      200 MB archive, 2,000 files
//   VQ_BENCH_LARGE=1 install_bench --benchmark_filter=Large
//                                      1 GiB archive, hashed then installed
//                                      (run under /usr/bin/time -v for the
//                                      peak resident set)
//
// The archives are built once per run with the `zip` program, in a scratch
// folder under the temporary folder that is removed at exit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/install/package_install.h"
#include "core/model/paths.h"
#include "os/fs.h"
#include "os/process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;
constexpr uint64_t kFileBytes = 100 * 1000;  // 2,000 x 100 kB = 200 MB
constexpr int kLargeFiles = 256;
constexpr uint64_t kLargeFileBytes = uint64_t{4} << 20;  // 256 x 4 MiB = 1 GiB

// The process id in the folder name keeps runs that overlap in time apart. The folder is created
// on the first call.
const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = vq::os::temp_dir() / ("vq-install-bench-" + std::to_string(vq::os::process_id()));
    fs::create_directories(d);
    std::atexit([] { (void)vq::os::remove_tree(scratch()); });
    return d;
  }();
  return dir;
}

// Text-like content that compresses about as well as game scripts and data
// do, written in blocks so that building the archive stays small in memory.
void write_content(const fs::path& path, uint64_t size, uint32_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::string block;
  // The multiplication wraps modulo 2^32 and spreads neighbouring seeds apart; adding 1 makes seed
  // 0 start from 1.
  uint32_t x = seed * 2654435761u + 1;
  uint64_t written = 0;
  while (written < size) {
    block.clear();
    while (block.size() < 64 * 1024) {
      x = x * 1103515245u + 12345u;
      // One readable line is followed by four pseudo-random bytes, so the block mixes compressible
      // text with data that hardly compresses.
      block += "value_" + std::to_string(x >> 8) + " = " + std::to_string((x >> 3) % 977) + "\n";
      for (int i = 0; i < 4; ++i) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of a generator modulo a power of two repeat
        // after short periods.
        block.push_back(static_cast<char>(x >> 24));
      }
    }
    // The last block is cut so the file has exactly the requested size: for 100,000 bytes, one
    // block of a little over 65,536 bytes and then the remainder.
    const uint64_t take = std::min<uint64_t>(block.size(), size - written);
    out.write(block.data(), static_cast<std::streamsize>(take));
    written += take;
  }
}

fs::path build_archive(const std::string& name, int files, uint64_t file_bytes) {
  const fs::path source = scratch() / (name + "-src");
  const fs::path archive = scratch() / (name + ".zip");
  // An existing archive marks the work as done, which lets a later call skip it.
  if (fs::exists(archive)) return archive;
  fs::create_directories(source / "Scripts");
  std::ofstream(source / "manifest.json")
      << R"({"id": "bench.large", "name": "Large", "version": "1.0.0", "targetGameBuild": "1",)"
      << R"( "entrypoints": [{"type": "ue4ss-lua", "path": "Scripts/main.lua"}],)"
      << R"( "dependencies": {"velquarra.framework": ">=0.3.0"},)"
      << R"( "loadAfter": ["velquarra.framework"]})";
  std::ofstream(source / "Scripts" / "main.lua") << "print('large')\n";
  for (int i = 0; i < files; ++i) {
    // A hundred files share a folder: file 250 goes to part2, and 2,000 files fill 20 folders.
    const fs::path folder = source / "Data" / ("part" + std::to_string(i / 100));
    fs::create_directories(folder);
    write_content(folder / ("file" + std::to_string(i) + ".dat"), file_bytes,
                  static_cast<uint32_t>(i));
  }
  // Zipping from inside the source folder stores relative names, which puts manifest.json at the
  // archive root.
  const std::string command =
      "cd '" + source.string() + "' && zip -q -r '" + archive.string() + "' .";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "zip failed: %s\n", command.c_str());
    std::exit(1);
  }
  fs::remove_all(source);
  return archive;
}

const fs::path& archive_200mb() {
  static const fs::path archive = build_archive("pack200", kFiles, kFileBytes);
  return archive;
}

void BM_InstallLocalPackage(benchmark::State& state) {
  // Built on first use, ahead of the timed loop, and shared with the unzip benchmark so both
  // unpack the same bytes.
  const fs::path archive = archive_200mb();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The counter starts at 0 again on each repetition, so folder names come back; removing the
    // tree after the install lets the next repetition start without an old game folder.
    const fs::path game = scratch() / ("game-" + std::to_string(round++));
    state.ResumeTiming();
    auto installed = vq::install_local_package(game, archive, {});
    state.PauseTiming();
    if (!installed.ok()) {
      state.SkipWithError("install failed");
      break;
    }
    (void)vq::os::remove_tree(game);
    // The next pass and the end of the loop both expect a running timer.
    state.ResumeTiming();
  }
  // Counts the unpacked data files, 200,000,000 bytes a pass, without the manifest and script.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileBytes);
}
BENCHMARK(BM_InstallLocalPackage)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

void BM_UnzipQuiet(benchmark::State& state) {
  const fs::path archive = archive_200mb();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path target = scratch() / ("unzip-" + std::to_string(round++));
    // Folder and command are prepared while the timer is paused; starting the shell is part of the
    // measured time.
    fs::create_directories(target);
    const std::string command = "unzip -q '" + archive.string() + "' -d '" + target.string() + "'";
    state.ResumeTiming();
    const int status = std::system(command.c_str());
    state.PauseTiming();
    if (status != 0) {
      state.SkipWithError("unzip failed");
      break;
    }
    (void)vq::os::remove_tree(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileBytes);
}
// Wall time is needed here since unzip works in a child process, whose CPU time is not charged to
// this one. The install benchmark uses the same settings, so the two compare directly.
BENCHMARK(BM_UnzipQuiet)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The `install-local --sha256` path: the whole archive hashed, then installed.
void BM_InstallLargeWithSha256(benchmark::State& state) {
  static const fs::path archive = build_archive("pack1g", kLargeFiles, kLargeFileBytes);
  // Hashing before the loop supplies the expected digest without adding to the measured time.
  auto digest = vq::sha256_file_hex(archive);
  if (!digest.ok()) {
    state.SkipWithError("hash failed");
    return;
  }
  for (auto _ : state) {
    const fs::path game = scratch() / "game-large";
    auto checked = vq::check_sha256_option(archive, *digest);
    auto installed = vq::install_local_package(game, archive, {});
    if (!checked.ok() || !installed.ok()) {
      state.SkipWithError("install failed");
      break;
    }
    state.PauseTiming();
    (void)vq::os::remove_tree(game);
    state.ResumeTiming();
  }
}

struct RegisterLarge {
  RegisterLarge() {
    // Any value registers the benchmark, even 0, since the test is just whether the variable is
    // set. The constructor runs during static initialisation, so registration happens before the
    // benchmarks start.
    if (std::getenv("VQ_BENCH_LARGE") == nullptr) return;
    benchmark::RegisterBenchmark("BM_InstallLargeWithSha256", BM_InstallLargeWithSha256)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
} register_large;

}  // namespace
